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

// One row of a builder's table: the rule it checks, in words.
struct TextCase
{
    const char* rule;
    Texts in;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.rule << ": \"" << c.in.title << "\" / \"" << c.in.abstract << "\" / \"" << c.in.body << '"';
}

class UsptoQuery : public testing::TestWithParam<TextCase>
{
};

TEST_P(UsptoQuery, TranslatesTexts)
{
    const auto& c = GetParam();
    EXPECT_EQ(usptoQueryText(c.in.title, c.in.abstract, c.in.body), c.expected) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Cases, UsptoQuery,
    testing::Values(
        TextCase { "title in its field code", { "motor and axial", "", "" }, "ttl/(motor and axial)" },
        TextCase { "fields joined with and, * as $", { "(motor or generator) and axial", "spin*", "" },
            "ttl/((motor or generator) and axial) and abst/(spin$)" },
        TextCase { "all empty", { "", "", "" }, "" },
        TextCase { "body alone", { "", "", "coil" }, "spec/(coil)" },
        TextCase { "and not in capitals", { "MOTOR AND NOT BRUSH", "", "" }, "ttl/(MOTOR andnot BRUSH)" },
        TextCase { "or not in mixed case", { "motor Or Not brush", "", "" }, "ttl/(motor ornot brush)" },
        TextCase { "abstract and body", { "", "(rotor or stator) and coil*", "*wind*" },
            "abst/((rotor or stator) and coil$) and spec/($wind$)" },
        TextCase { "untrimmed inside the field code", { " motor ", "", "" }, "ttl/( motor )" },
        TextCase { "operators only as words: or not inside rotor notch", { "rotor notch", "", "" },
            "ttl/(rotor notch)" },
        TextCase { "operators only as words: and not inside band note", { "", "band note", "" },
            "abst/(band note)" },
        TextCase { "operators only as words: and notch is no operator", { "motor and notch", "", "" },
            "ttl/(motor and notch)" },
        TextCase { "operators only as words: color notes", { "color notes", "", "" }, "ttl/(color notes)" },
        TextCase { "operators as words: at the start, after and before brackets",
            { "and not a (b or not(c)) x or not", "", "" }, "ttl/(andnot a (b ornot(c)) x ornot)" },
        TextCase { "blank fields add nothing: abstract of spaces", { "motor", "   ", "" }, "ttl/(motor)" },
        TextCase { "blank fields add nothing: title of spaces", { "  ", "x", "" }, "abst/(x)" },
        TextCase { "blank fields add nothing: all of spaces", { " ", "\t", "  " }, "" }));

class GoogleQuery : public testing::TestWithParam<TextCase>
{
};

TEST_P(GoogleQuery, TranslatesTexts)
{
    const auto& c = GetParam();
    EXPECT_EQ(googleQueryText(c.in.title, c.in.abstract, c.in.body), c.expected) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoogleQuery,
    testing::Values(TextCase { "fields in brackets joined with AND, * dropped",
                        { "(motor or generator) and axial", "spin*", "" },
                        "((motor OR generator) AND axial) AND (spin)" },
        TextCase { "wildcard dropped", { "spin*", "", "" }, "(spin)" },
        TextCase { "trailing and in capitals", { "motor and", "", "" }, "(motor AND)" },
        TextCase { "leading and kept", { "and motor", "", "" }, "(and motor)" },
        TextCase { "and not", { "MOTOR AND NOT BRUSH", "", "" }, "(MOTOR AND NOT BRUSH)" },
        TextCase { "or not", { "motor oR nOt brush", "", "" }, "(motor OR NOT brush)" },
        TextCase { "body alone", { "", "", "coil" }, "(coil)" }, TextCase { "all empty", { "", "", "" }, "" },
        TextCase { "operators stay plain substrings: only letter case changes", { "rotor notch", "", "" },
            "(rotOR NOTch)" },
        TextCase { "blank fields add nothing: spaces and a lone wildcard", { "*", " ", "" }, "" },
        TextCase { "blank fields add nothing: abstract of spaces", { "motor", "   ", "" }, "(motor)" },
        TextCase { "blank fields add nothing: wildcard and spaces", { "* ", "", "coil" }, "(coil)" },
        TextCase {
            "three fields", { "a", "(b or c*)", "d and not e" }, "(a) AND ((b OR c)) AND (d AND NOT e)" }));

class WipoQuery : public testing::TestWithParam<TextCase>
{
};

TEST_P(WipoQuery, TagsEveryTerm)
{
    const auto& c = GetParam();
    EXPECT_EQ(wipoQueryText(c.in.title, c.in.abstract), c.expected) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Cases, WipoQuery,
    testing::Values(
        TextCase { "every term tagged", { "motor and axial", "", "" }, "(EN_TI:motor and EN_TI:axial)" },
        TextCase { "brackets and two fields", { "(motor or generator) and axial", "spin*", "" },
            "((EN_TI:motor or EN_TI:generator) and EN_TI:axial) and (EN_AB:spin*)" },
        TextCase { "words side by side", { "motor and axial flux", "", "" },
            "(EN_TI:motor and EN_TI:axial EN_TI:flux)" },
        TextCase { "trailing and dropped", { "motor and", "", "" }, "(EN_TI:motor )" },
        TextCase { "trailing OR dropped", { "motor OR", "", "" }, "(EN_TI:motor )" },
        TextCase { "an operator alone is sent as typed", { "and", "", "" }, "and" },
        TextCase { "the body is ignored", { "", "", "coil" }, "" },
        TextCase {
            "not is a term", { "MOTOR AND NOT BRUSH", "", "" }, "(EN_TI:MOTOR and EN_TI:NOT EN_TI:BRUSH)" },
        TextCase {
            "nested brackets", { "", "(a or (b and c))", "" }, "((EN_AB:a or (EN_AB:b and EN_AB:c)))" },
        TextCase { "two fields joined", { "x", "y", "" }, "(EN_TI:x) and (EN_AB:y)" },
        TextCase { "runs of spaces are no terms", { "motor  axial", "", "" }, "(EN_TI:motor EN_TI:axial)" },
        TextCase { "leading spaces are no term", { "  motor", "", "" }, "(EN_TI:motor)" },
        TextCase {
            "spaces after an operator", { "motor and  axial", "", "" }, "(EN_TI:motor and EN_TI:axial)" },
        TextCase { "blank fields add nothing: title of spaces", { "   ", "", "" }, "" },
        TextCase { "blank fields add nothing: abstract of spaces", { "motor", "   ", "" }, "(EN_TI:motor)" },
        TextCase {
            "blank fields add nothing: title of spaces before an abstract", { "  ", "x", "" }, "(EN_AB:x)" },
        // The prefix goes after as many characters as the word has "(", wherever they stand.
        TextCase { "prefix after the word's brackets", { "f(x)", "", "" }, "(fEN_TI:(x))" },
        TextCase { "brackets alone", { "((", "", "" }, "(((EN_TI:)" },
        TextCase { "positions count characters, not bytes", { "(\xc3\xa9t\xc3\xa9", "", "" },
            "((EN_TI:\xc3\xa9t\xc3\xa9)" }));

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
