// The current profile's builders: the query language read as a tree, and the
// tree written in each site's syntax and address.
#include "search/CurrentQueryBuilders.h"
#include "search/QueryLanguage.h"

#include <gtest/gtest.h>

#include <string>

namespace brevant {
namespace {

struct ParseCase
{
    const char* name;
    std::string text;
    std::string expected; // describeQuery of the tree, empty for none
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class QueryLanguageReading : public testing::TestWithParam<ParseCase>
{
};

TEST_P(QueryLanguageReading, ReadsTheFormsLanguage)
{
    const auto& c = GetParam();
    const auto node = parseQuery(c.text);
    EXPECT_EQ(node ? describeQuery(*node) : std::string(), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryLanguageReading,
    testing::Values(ParseCase { "one word", "motor", "motor" },
        ParseCase { "and binds tighter than or", "a or b and c", "(a or (b and c))" },
        ParseCase { "brackets group", "(motor OR generator) And axial", "((motor or generator) and axial)" },
        ParseCase { "words side by side are and", "axial flux motor", "(axial and flux and motor)" },
        ParseCase { "and not", "motor AND NOT brush", "(motor and not brush)" },
        ParseCase { "or not", "motor or not brush", "(motor or not brush)" },
        ParseCase { "double not cancels", "not not motor", "motor" },
        ParseCase { "not before a group", "not (a or b)", "not (a or b)" },
        ParseCase { "phrase", "\"axial  flux\" and motor", "(\"axial flux\" and motor)" },
        ParseCase { "unclosed quote runs to the end", "\"axial flux", "\"axial flux\"" },
        ParseCase { "truncation stays in the word", "spin*", "spin*" },
        ParseCase { "trailing operator dropped", "motor and", "motor" },
        ParseCase { "leading operator dropped", "or motor", "motor" },
        ParseCase { "unclosed bracket closes at the end", "(a or b", "(a or b)" },
        ParseCase { "stray closing bracket skipped", "a) b", "(a and b)" },
        ParseCase { "empty brackets are nothing", "() motor ()", "motor" },
        ParseCase { "only operators", "and or not", "" }, ParseCase { "blank", " \t ", "" },
        ParseCase { "nested groups of one kind flatten", "a and (b and c)", "(a and b and c)" },
        ParseCase { "non-ASCII words", "Wärme und Pumpe", "(Wärme and und and Pumpe)" },
        ParseCase { "brackets stick to words", "(motor)axial", "(motor and axial)" }),
    [](const testing::TestParamInfo<ParseCase>& info) { return "case" + std::to_string(info.index); });

TEST(QueryLanguageReading, DeepBracketsDoNotExhaustTheStack)
{
    const std::string deep = std::string(100000, '(') + "motor" + std::string(100000, ')');
    const auto node = parseQuery(deep);
    ASSERT_TRUE(node);
    EXPECT_EQ(describeQuery(*node), "motor");
}

struct Texts
{
    std::string title;
    std::string abstract;
    std::string body;
};

struct SiteCase
{
    const char* name;
    Texts in;
    std::string ppubs;
    std::string espacenet;
    std::string patentscope;
    std::string google;
};

void PrintTo(const SiteCase& c, std::ostream* os)
{
    *os << c.name;
}

class CurrentQueryTexts : public testing::TestWithParam<SiteCase>
{
};

TEST_P(CurrentQueryTexts, WriteEachSitesSyntax)
{
    const auto& c = GetParam();
    EXPECT_EQ(ppubsQueryText(c.in.title, c.in.abstract, c.in.body), c.ppubs) << c.name;
    EXPECT_EQ(espacenetCqlText(c.in.title, c.in.abstract, c.in.body), c.espacenet) << c.name;
    EXPECT_EQ(patentscopeQueryText(c.in.title, c.in.abstract, c.in.body), c.patentscope) << c.name;
    EXPECT_EQ(googlePatentsQueryText(c.in.title, c.in.abstract, c.in.body), c.google) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CurrentQueryTexts,
    testing::Values(SiteCase { "one title word", { "motor", "", "" }, "(motor).ti.", "ti=\"motor\"",
                        "EN_TI:(motor)", "TI=(motor)" },
        SiteCase { "brackets, operators and truncation over two fields",
            { "(motor or generator) and axial", "spin*", "" },
            "((motor OR generator) AND axial).ti. AND (spin$).ab.",
            "((ti=\"motor\" OR ti=\"generator\") AND ti=\"axial\") AND ab=\"spin*\"",
            "EN_TI:((motor OR generator) AND axial) AND EN_AB:(spin*)",
            "TI=((motor OR generator) AND axial) AND AB=(spin)" },
        SiteCase { "body searches the description or the whole document", { "", "", "coil and wind*" },
            "(coil AND wind$)", "(desc=\"coil\" AND desc=\"wind*\")", "EN_DE:(coil AND wind*)",
            "(coil AND wind)" },
        SiteCase { "and not", { "MOTOR AND NOT BRUSH", "", "" }, "(MOTOR NOT BRUSH).ti.",
            "(ti=\"MOTOR\" NOT ti=\"BRUSH\")", "EN_TI:(MOTOR NOT BRUSH)", "TI=(MOTOR NOT BRUSH)" },
        SiteCase { "a leading not moves behind what is searched", { "not brush and motor", "", "" },
            "(motor NOT brush).ti.", "(ti=\"motor\" NOT ti=\"brush\")", "EN_TI:(motor NOT brush)",
            "TI=(motor NOT brush)" },
        SiteCase { "a field that only excludes excludes from the whole query", { "motor", "not brush", "" },
            "(motor).ti. NOT (brush).ab.", "ti=\"motor\" NOT ab=\"brush\"", "EN_TI:(motor) NOT EN_AB:(brush)",
            "TI=(motor) NOT AB=(brush)" },
        SiteCase { "exclusions only", { "not a and not b", "", "" }, "NOT (a OR b).ti.",
            "NOT (ti=\"a\" OR ti=\"b\")", "NOT EN_TI:(a OR b)", "NOT TI=(a OR b)" },
        SiteCase { "words side by side are all searched", { "axial flux", "", "" }, "(axial AND flux).ti.",
            "(ti=\"axial\" AND ti=\"flux\")", "EN_TI:(axial AND flux)", "TI=(axial AND flux)" },
        SiteCase { "phrase", { "\"axial flux\" motor*", "", "" }, "(\"axial flux\" AND motor$).ti.",
            "(ti=\"axial flux\" AND ti=\"motor*\")", "EN_TI:(\"axial flux\" AND motor*)",
            "TI=(\"axial flux\" AND motor)" },
        SiteCase { "non-ASCII words pass as typed", { "Wärmepumpe", "", "" }, "(Wärmepumpe).ti.",
            "ti=\"Wärmepumpe\"", "EN_TI:(Wärmepumpe)", "TI=(Wärmepumpe)" },
        SiteCase { "syntax characters in a word are quoted, never read as syntax",
            { "802.11 a:b", "", "x\\y" }, "(\"802.11\" AND \"a:b\").ti. AND \"x\\y\"",
            "(ti=\"802.11\" AND ti=\"a:b\") AND desc=\"x\\\\y\"",
            "EN_TI:(\"802.11\" AND \"a:b\") AND EN_DE:(\"x\\\\y\")",
            "TI=(\"802.11\" AND \"a:b\") AND \"x\\y\"" },
        SiteCase { "a wildcard alone is nothing to Google", { "*", "", "" }, "($).ti.", "ti=\"*\"",
            "EN_TI:(*)", "" },
        SiteCase { "empty fields are left out", { "", "  ", "" }, "", "", "", "" }),
    [](const testing::TestParamInfo<SiteCase>& info) { return "case" + std::to_string(info.index); });

const SearchHosts hosts { "pat.test", "app.test", "ep.test", "wipo.test", "g.test", "ppubs.test",
    "gp.test:8443" };

TEST(CurrentRequests, AddressesFollowEachSitesDocumentedForm)
{
    EXPECT_EQ(currentUsptoRequest("motor", "", "", hosts).url,
        "https://ppubs.test/pubwebapp/external.html?q=(motor).ti.&db=USPAT");
    EXPECT_EQ(currentUsptoAppRequest("motor", "spin*", "", hosts).url,
        "https://ppubs.test/pubwebapp/external.html?q=(motor).ti.+AND+(spin%24).ab.&db=US-PGPUB");
    EXPECT_EQ(currentEspacenetRequest("motor", "", "", hosts).url,
        "https://ep.test/patent/search?q=ti%3D%22motor%22");
    EXPECT_EQ(currentWipoRequest("motor", "", "", hosts).url,
        "https://wipo.test/search/en/result.jsf?query=EN_TI%3A(motor)");
    EXPECT_EQ(
        currentGooglePatentsRequest("motor", "", "", hosts).url, "https://gp.test:8443/?q=TI%3D(motor)");
    // Non-ASCII text goes as UTF-8 percent-escapes.
    EXPECT_EQ(currentGooglePatentsRequest("é", "", "", hosts).url, "https://gp.test:8443/?q=TI%3D(%C3%A9)");
    for (const auto r : { &currentUsptoRequest, &currentEspacenetRequest, &currentWipoRequest }) {
        const SearchRequest request = r("", "", "", hosts);
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(request.postBody.empty());
    }
}

TEST(CurrentRequests, LoopbackHostsAreReachedOverPlainHttp)
{
    EXPECT_EQ(currentScheme("127.0.0.1:8081"), "http://");
    EXPECT_EQ(currentScheme("127.5.0.9"), "http://");
    EXPECT_EQ(currentScheme("localhost:9000"), "http://");
    EXPECT_EQ(currentScheme("[::1]:9000"), "http://");
    EXPECT_EQ(currentScheme("ppubs.uspto.gov"), "https://");
    EXPECT_EQ(currentScheme("127.example.com"), "https://");
    SearchHosts local = hosts;
    local.espacenet = "127.0.0.1:8081";
    EXPECT_EQ(currentEspacenetRequest("a", "", "", local).url,
        "http://127.0.0.1:8081/patent/search?q=ti%3D%22a%22");
}

TEST(CurrentRequests, TheTableGivesEachProfilesBuilder)
{
    for (const Database& d : kDatabases) {
        EXPECT_NE(queryBuilder(d.website, DatabaseProfile::Classic),
            queryBuilder(d.website, DatabaseProfile::Current));
        EXPECT_EQ(queryBuilder(d.website), queryBuilder(d.website, DatabaseProfile::Classic));
    }
    EXPECT_EQ(buildSearchRequest(3, "motor", "", "", 0, hosts, DatabaseProfile::Current).url,
        currentGooglePatentsRequest("motor", "", "", hosts).url);
    EXPECT_EQ(buildSearchRequest(4, "motor", "", "", 0, hosts, DatabaseProfile::Current).url,
        currentUsptoAppRequest("motor", "", "", hosts).url);
    EXPECT_TRUE(buildSearchRequest(5, "motor", "", "", 0, hosts, DatabaseProfile::Current).url.empty());
}

TEST(DatabaseProfiles, NamesAndStartUpChoice)
{
    EXPECT_EQ(parseDatabaseProfile(" Current "), DatabaseProfile::Current);
    EXPECT_EQ(parseDatabaseProfile("CLASSIC"), DatabaseProfile::Classic);
    EXPECT_EQ(parseDatabaseProfile("currentx"), std::nullopt);
    EXPECT_EQ(parseDatabaseProfile(""), std::nullopt);
    for (const DatabaseProfile p : kDatabaseProfiles)
        EXPECT_EQ(parseDatabaseProfile(profileName(p)), p);
    // The environment wins; an unknown name counts as none.
    EXPECT_EQ(startUpProfile("current", "classic"), DatabaseProfile::Current);
    EXPECT_EQ(startUpProfile("", "current"), DatabaseProfile::Current);
    EXPECT_EQ(startUpProfile("newest", "current"), DatabaseProfile::Current);
    EXPECT_EQ(startUpProfile("", "garbage"), DatabaseProfile::Classic);
    EXPECT_EQ(startUpProfile("", ""), DatabaseProfile::Classic);
}

} // namespace
} // namespace brevant
