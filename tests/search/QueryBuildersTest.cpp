#include "search/QueryBuilders.h"
#include "platform/config/Config.h"

#include <gtest/gtest.h>

#include <string>

namespace brevant {
namespace {

const SearchHosts hosts { "pat.test", "app.test:81", "ep.test", "wipo.test", "g.test" };

struct Texts
{
    std::string title;
    std::string abstract;
    std::string body;
};

struct TextCase
{
    Texts in;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << '"' << c.in.title << "\" / \"" << c.in.abstract << "\" / \"" << c.in.body << '"';
}

class UsptoQuery : public testing::TestWithParam<TextCase>
{
};

TEST_P(UsptoQuery, TranslatesTexts)
{
    const auto& [in, expected] = GetParam();
    EXPECT_EQ(usptoQueryText(in.title, in.abstract, in.body), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsptoQuery,
    testing::Values(TextCase { { "motor and axial", "", "" }, "ttl/(motor and axial)" },
        TextCase { { "(motor or generator) and axial", "spin*", "" },
            "ttl/((motor or generator) and axial) and abst/(spin$)" },
        TextCase { { "", "", "" }, "" }, TextCase { { "", "", "coil" }, "spec/(coil)" },
        TextCase { { "MOTOR AND NOT BRUSH", "", "" }, "ttl/(MOTOR andnot BRUSH)" },
        TextCase { { "motor Or Not brush", "", "" }, "ttl/(motor ornot brush)" },
        TextCase { { "", "(rotor or stator) and coil*", "*wind*" },
            "abst/((rotor or stator) and coil$) and spec/($wind$)" },
        // Untrimmed inside the field code.
        TextCase { { " motor ", "", "" }, "ttl/( motor )" },
        // A blank text gets no field code but still takes its place in the join.
        TextCase { { "  ", "x", "" }, "   and abst/(x)" },
        // Plain substring replacement, also inside words.
        TextCase { { "color notes", "", "" }, "ttl/(colornotes)" }));

class GoogleQuery : public testing::TestWithParam<TextCase>
{
};

TEST_P(GoogleQuery, TranslatesTexts)
{
    const auto& [in, expected] = GetParam();
    EXPECT_EQ(googleQueryText(in.title, in.abstract, in.body), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoogleQuery,
    testing::Values(TextCase { { "(motor or generator) and axial", "spin*", "" },
                        "((motor OR generator) AND axial) AND (spin)" },
        TextCase { { "spin*", "", "" }, "(spin)" }, TextCase { { "motor and", "", "" }, "(motor AND)" },
        TextCase { { "and motor", "", "" }, "(and motor)" },
        TextCase { { "MOTOR AND NOT BRUSH", "", "" }, "(MOTOR AND NOT BRUSH)" },
        TextCase { { "motor oR nOt brush", "", "" }, "(motor OR NOT brush)" },
        TextCase { { "", "", "coil" }, "(coil)" }, TextCase { { "", "", "" }, "" },
        TextCase { { "*", " ", "" }, "( )" },
        TextCase { { "a", "(b or c*)", "d and not e" }, "(a) AND ((b OR c)) AND (d AND NOT e)" }));

class WipoQuery : public testing::TestWithParam<TextCase>
{
};

TEST_P(WipoQuery, TagsEveryTerm)
{
    const auto& [in, expected] = GetParam();
    EXPECT_EQ(wipoQueryText(in.title, in.abstract), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WipoQuery,
    testing::Values(TextCase { { "motor and axial", "", "" }, "(EN_TI:motor and EN_TI:axial)" },
        TextCase { { "(motor or generator) and axial", "spin*", "" },
            "((EN_TI:motor or EN_TI:generator) and EN_TI:axial) and (EN_AB:spin*)" },
        TextCase { { "motor and axial flux", "", "" }, "(EN_TI:motor and EN_TI:axial EN_TI:flux)" },
        TextCase { { "motor and", "", "" }, "(EN_TI:motor )" },
        TextCase { { "motor OR", "", "" }, "(EN_TI:motor )" }, TextCase { { "and", "", "" }, "and" },
        TextCase { { "", "", "coil" }, "" },
        TextCase { { "MOTOR AND NOT BRUSH", "", "" }, "(EN_TI:MOTOR and EN_TI:NOT EN_TI:BRUSH)" },
        TextCase { { "", "(a or (b and c))", "" }, "((EN_AB:a or (EN_AB:b and EN_AB:c)))" },
        TextCase { { "x", "y", "" }, "(EN_TI:x) and (EN_AB:y)" },
        // Runs of spaces and leading spaces are no search terms.
        TextCase { { "motor  axial", "", "" }, "(EN_TI:motor EN_TI:axial)" },
        TextCase { { "  motor", "", "" }, "(EN_TI:motor)" },
        TextCase { { "motor and  axial", "", "" }, "(EN_TI:motor and EN_TI:axial)" },
        TextCase { { "   ", "", "" }, "   " },
        // The prefix goes after as many characters as the word has "(", wherever they stand.
        TextCase { { "f(x)", "", "" }, "(fEN_TI:(x))" }, TextCase { { "((", "", "" }, "(((EN_TI:)" },
        // Positions count characters, not bytes.
        TextCase { { "(\xc3\xa9t\xc3\xa9", "", "" }, "((EN_TI:\xc3\xa9t\xc3\xa9)" }));

TEST(UsptoBuilder, RendersTheFullQueryString)
{
    EXPECT_EQ(BuildUSPTOQuery("motor and axial", "", "", hosts),
        "http://pat.test/netacgi/"
        "nph-Parser?Sect1=PTO2&Sect2=HITOFF&u=%2Fnetahtml%2FPTO%2Fsearch-adv.htm&r=0&p=1"
        "&f=S&l=50&Query=ttl%2F(motor+and+axial)&d=PTXT");
    EXPECT_EQ(BuildUSPTOAppQuery("", "", "", hosts),
        "http://app.test:81/netacgi/"
        "nph-Parser?Sect1=PTO2&Sect2=HITOFF&u=%2Fnetahtml%2FPTO%2Fsearch-adv.html&r=0"
        "&p=1&f=S&l=50&Query=&d=PG01");
}

TEST(EspaceNetBuilder, PassesTextsAsTypedAndIgnoresTheBody)
{
    EXPECT_EQ(BuildEspaceNetQuery("motor and axial", "", "coil", hosts),
        "http://ep.test/"
        "advancedSearch?submitted=true&locale=en_EP&DB=EPODOC&ST=advanced&TI=motor+and+axial&AB="
        "&PN=&AP=&PR=");
    EXPECT_EQ(BuildEspaceNetQuery("(a or b*)", "x&y", "", hosts),
        "http://ep.test/advancedSearch?submitted=true&locale=en_EP&DB=EPODOC&ST=advanced&TI=(a+or+b%2A)"
        "&AB=x%26y&PN=&AP=&PR=");
}

TEST(GoogleBuilder, AddsTheViewParameterForViewsZeroAndOne)
{
    const std::string base = "http://g.test/patents?q=((motor+OR+generator)+AND+axial)+AND+(spin)";
    EXPECT_EQ(
        BuildGooglePatentsQuery("(motor or generator) and axial", "spin*", "", 0, hosts), base + "&rview=0");
    EXPECT_EQ(
        BuildGooglePatentsQuery("(motor or generator) and axial", "spin*", "", 1, hosts), base + "&rview=1");
    EXPECT_EQ(BuildGooglePatentsQuery("(motor or generator) and axial", "spin*", "", 2, hosts), base);
    EXPECT_EQ(BuildGooglePatentsQuery("", "", "", -1, hosts), "http://g.test/patents?q=");
}

TEST(WipoBuilder, BuildsThePostTargetBodyAndHeader)
{
    EXPECT_EQ(BuildWipoQuery("motor and axial", "", "", hosts),
        "http://wipo.test/patentscope/search/en/advancedSearch.jsf");
    const SearchRequest r = buildSearchRequest(2, "motor and axial", "", "ignored", 0, hosts);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "http://wipo.test/patentscope/search/en/advancedSearch.jsf");
    EXPECT_EQ(r.headers, "Content-Type: application/x-www-form-urlencoded\r\n");
    EXPECT_EQ(r.postBody,
        "advancedSearchForm%3AcommandAdvancedSearch=Search&simpleSearch=(EN_TI%3Amotor+and+EN_TI%3Aaxial)&"
        "lang=EN"
        "&stemmingOption=true&officeName_sAdvancedSearchForm=WO&advancedSearchForm_SUBMIT=1&javax.faces."
        "ViewState="
            + FormFieldList::encode(wipoViewState) + "\r\n");
    ASSERT_EQ(r.fields.fields().size(), 7u);
    EXPECT_EQ(r.fields.fields()[1].second, "(EN_TI:motor and EN_TI:axial)");
    EXPECT_EQ(std::string(wipoViewState).size(), 108u);

    const SearchRequest empty = buildSearchRequest(2, "", "", "", 0, hosts);
    EXPECT_NE(empty.postBody.find("&simpleSearch=&lang=EN"), std::string::npos);
}

TEST(BuildSearchURL, DispatchesByWebsiteId)
{
    const char* t = "motor and not brush*";
    const char* a = "(rotor or stator)";
    const char* b = "coil";
    EXPECT_EQ(BuildSearchURL(0, t, a, b, 1, hosts), BuildUSPTOQuery(t, a, b, hosts));
    EXPECT_EQ(BuildSearchURL(1, t, a, b, 1, hosts), BuildEspaceNetQuery(t, a, b, hosts));
    EXPECT_EQ(BuildSearchURL(2, t, a, b, 1, hosts), BuildWipoQuery(t, a, b, hosts));
    EXPECT_EQ(BuildSearchURL(3, t, a, b, 1, hosts), BuildGooglePatentsQuery(t, a, b, 1, hosts));
    EXPECT_EQ(BuildSearchURL(4, t, a, b, 1, hosts), BuildUSPTOAppQuery(t, a, b, hosts));
    for (int id : { -1, 5, 100 }) {
        EXPECT_EQ(BuildSearchURL(id, t, a, b, 0, hosts), "");
        EXPECT_EQ(buildSearchRequest(id, t, a, b, 0, hosts).method, "");
    }
    for (int id : { 0, 1, 3, 4 })
        EXPECT_EQ(buildSearchRequest(id, t, a, b, 0, hosts).method, "GET");
}

TEST(SearchHosts, ComeFromTheConfiguration)
{
    const Config config = Config::fromLookup([](const char* name) -> const char* {
        return std::string(name) == "BREVANT_GOOGLE_HOST" ? "127.0.0.1:9000" : nullptr;
    });
    const SearchHosts h = SearchHosts::fromConfig(config);
    EXPECT_EQ(h.google, "127.0.0.1:9000");
    EXPECT_EQ(BuildSearchURL(3, "x", "", "", 0, h), "http://127.0.0.1:9000/patents?q=(x)&rview=0");
    EXPECT_EQ(h.uspto, config.usptoHost);
    EXPECT_EQ(h.wipo, config.wipoHost);
}

TEST(QueryBuilders, HugeAndHostileTextsStillYieldRequests)
{
    const std::string brackets(1 << 20, '(');
    const std::string lone = "\xed\xa0\x80 and \xed\xb0\x80";
    for (int id = 0; id <= 4; ++id) {
        EXPECT_FALSE(BuildSearchURL(id, brackets, lone, "and or not", 0, hosts).empty());
        EXPECT_FALSE(BuildSearchURL(id, "and", "or", "*", 0, hosts).empty());
    }
    EXPECT_EQ(wipoQueryText("", lone), "(EN_AB:\xed\xa0\x80 and EN_AB:\xed\xb0\x80)");
}

} // namespace
} // namespace brevant
