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
        SiteCase { "body field: the description, .spec. for Patent Public Search; Google's whole text",
            { "", "", "coil and wind*" }, "(coil AND wind$).spec.", "(desc=\"coil\" AND desc=\"wind*\")",
            "EN_DE:(coil AND wind*)", "(coil AND wind)" },
        SiteCase { "body field: not in the body excludes by the description", { "motor", "", "not diesel" },
            "(motor).ti. NOT (diesel).spec.", "ti=\"motor\" NOT desc=\"diesel\"",
            "EN_TI:(motor) NOT EN_DE:(diesel)", "TI=(motor) NOT diesel" },
        SiteCase { "and not", { "MOTOR AND NOT BRUSH", "", "" }, "(MOTOR NOT BRUSH).ti.",
            "(ti=\"MOTOR\" NOT ti=\"BRUSH\")", "EN_TI:(MOTOR NOT BRUSH)", "TI=(MOTOR NOT BRUSH)" },
        SiteCase { "a leading not moves behind what is searched", { "not brush and motor", "", "" },
            "(motor NOT brush).ti.", "(ti=\"motor\" NOT ti=\"brush\")", "EN_TI:(motor NOT brush)",
            "TI=(motor NOT brush)" },
        SiteCase { "a field that only excludes excludes from the whole query", { "motor", "not brush", "" },
            "(motor).ti. NOT (brush).ab.", "ti=\"motor\" NOT ab=\"brush\"", "EN_TI:(motor) NOT EN_AB:(brush)",
            "TI=(motor) NOT AB=(brush)" },
        SiteCase { "a field of exclusions alone excludes from the others", { "motor", "not a and not b", "" },
            "(motor).ti. NOT (a OR b).ab.", "ti=\"motor\" NOT (ab=\"a\" OR ab=\"b\")",
            "EN_TI:(motor) NOT EN_AB:(a OR b)", "TI=(motor) NOT AB=(a OR b)" },
        SiteCase { "letters in numbers: a design patent's number is one word",
            { "D475502 or RE38134", "", "" }, "(D475502 OR RE38134).ti.",
            "(ti=\"D475502\" OR ti=\"RE38134\")", "EN_TI:(D475502 OR RE38134)", "TI=(D475502 OR RE38134)" },
        SiteCase { "words side by side are all searched", { "axial flux", "", "" }, "(axial AND flux).ti.",
            "(ti=\"axial\" AND ti=\"flux\")", "EN_TI:(axial AND flux)", "TI=(axial AND flux)" },
        SiteCase { "phrase", { "\"axial flux\" motor*", "", "" }, "(\"axial flux\" AND motor$).ti.",
            "(ti=\"axial flux\" AND ti=\"motor*\")", "EN_TI:(\"axial flux\" AND motor*)",
            "TI=(\"axial flux\" AND motor)" },
        SiteCase { "non-ASCII words pass as typed", { "Wärmepumpe", "", "" }, "(Wärmepumpe).ti.",
            "ti=\"Wärmepumpe\"", "EN_TI:(Wärmepumpe)", "TI=(Wärmepumpe)" },
        SiteCase { "syntax characters in a word are quoted, never read as syntax",
            { "802.11 a:b", "", "x\\y" }, "(\"802.11\" AND \"a:b\").ti. AND (\"x\\y\").spec.",
            "(ti=\"802.11\" AND ti=\"a:b\") AND desc=\"x\\\\y\"",
            "EN_TI:(\"802.11\" AND \"a:b\") AND EN_DE:(\"x\\\\y\")",
            "TI=(\"802.11\" AND \"a:b\") AND \"x\\y\"" },
        SiteCase { "a wildcard alone is nothing to Google", { "*", "", "" }, "($).ti.", "ti=\"*\"",
            "EN_TI:(*)", "" },
        SiteCase { "blank fields add nothing", { "", "  ", "" }, "", "", "", "" },
        SiteCase { "blank fields add nothing beside a word", { "motor", "   ", "\t" }, "(motor).ti.",
            "ti=\"motor\"", "EN_TI:(motor)", "TI=(motor)" }),
    [](const testing::TestParamInfo<SiteCase>& info) { return "case" + std::to_string(info.index); });

const SearchHosts hosts { "pat.test", "app.test", "ep.test", "wipo.test", "g.test", "ppubs.test",
    "gp.test:8443" };

TEST(CurrentRequests, AddressesFollowEachSitesDocumentedForm)
{
    EXPECT_EQ(currentUsptoRequest("motor", "", "", hosts).url,
        "https://ppubs.test/pubwebapp/external.html?q=(motor).ti.&db=USPAT");
    // Spaces as %20: the pages read their address in script.
    EXPECT_EQ(currentUsptoAppRequest("motor", "spin*", "", hosts).url,
        "https://ppubs.test/pubwebapp/external.html?q=(motor).ti.%20AND%20(spin%24).ab.&db=US-PGPUB");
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

TEST(CurrentRequests, SpacesGoAsPercent20AndTheBodyAsSpec)
{
    const char* title = "motor and (brush* or coil)";
    EXPECT_EQ(currentUsptoRequest(title, "", "cooling", hosts).url,
        "https://ppubs.test/pubwebapp/external.html?q=(motor%20AND%20(brush%24%20OR%20coil)).ti.%20AND%20"
        "(cooling).spec.&db=USPAT");
    EXPECT_EQ(currentUsptoAppRequest(title, "", "cooling", hosts).url,
        "https://ppubs.test/pubwebapp/external.html?q=(motor%20AND%20(brush%24%20OR%20coil)).ti.%20AND%20"
        "(cooling).spec.&db=US-PGPUB");
    EXPECT_EQ(currentEspacenetRequest(title, "", "cooling", hosts).url,
        "https://ep.test/patent/"
        "search?q=(ti%3D%22motor%22%20AND%20(ti%3D%22brush%2A%22%20OR%20ti%3D%22coil%22))%20AND%20desc%3D%"
        "22cooling%22");
    EXPECT_EQ(currentWipoRequest(title, "", "cooling", hosts).url,
        "https://wipo.test/search/en/"
        "result.jsf?query=EN_TI%3A(motor%20AND%20(brush%2A%20OR%20coil))%20AND%20EN_"
        "DE%3A(cooling)");
    EXPECT_EQ(currentGooglePatentsRequest(title, "", "cooling", hosts).url,
        "https://gp.test:8443/?q=TI%3D(motor%20AND%20(brush%20OR%20coil))%20AND%20cooling");
    // A phrase's own space too.
    EXPECT_EQ(currentGooglePatentsRequest("\"axial flux\"", "", "", hosts).url,
        "https://gp.test:8443/?q=TI%3D(%22axial%20flux%22)");
}

struct RefusalCase
{
    const char* rule;
    Texts in;
    std::string says; // the start of the reason; empty: searched
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.rule;
}

class CurrentRefusals : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(CurrentRefusals, NameWhatNoSiteCanSearch)
{
    const auto& c = GetParam();
    const std::string reason = currentQueryRefusal(c.in.title, c.in.abstract, c.in.body);
    if (c.says.empty())
        EXPECT_EQ(reason, "") << c.rule;
    else
        EXPECT_EQ(reason.substr(0, c.says.size()), c.says) << c.rule << ": " << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << "one line";
    // The classic profile sends every query as typed.
    EXPECT_EQ(searchRefusal(DatabaseProfile::Classic, c.in.title, c.in.abstract, c.in.body), "");
    EXPECT_EQ(searchRefusal(DatabaseProfile::Current, c.in.title, c.in.abstract, c.in.body), reason);
}

const std::string kLoneNot = "Please enter at least one word to search for";

INSTANTIATE_TEST_SUITE_P(Cases, CurrentRefusals,
    testing::Values(RefusalCase { "lone NOT: one excluded word", { "not diesel", "", "" }, kLoneNot },
        RefusalCase { "lone NOT: only exclusions in a field", { "not a and not b", "", "" }, kLoneNot },
        RefusalCase {
            "lone NOT: every filled field only excludes", { "", "not brush", "NOT coil" }, kLoneNot },
        RefusalCase { "lone NOT: an excluded group", { "not (a or b)", "", "" }, kLoneNot },
        RefusalCase {
            "lone NOT: a field that excludes beside one that searches", { "motor", "not brush", "" }, "" },
        RefusalCase { "lone NOT: a leading not before a word", { "not brush and motor", "", "" }, "" },
        RefusalCase { "lone NOT: a double not searches", { "not not motor", "", "" }, "" },
        RefusalCase { "OR NOT: named with its field", { "motor or not brush", "", "" },
            "The group \"(motor or not brush)\" in the title cannot be searched" },
        RefusalCase { "OR NOT: in a group inside the query", { "", "", "a and (b or not c)" },
            "The group \"(b or not c)\" in the body cannot be searched" },
        RefusalCase { "OR NOT: a group of exclusions under or", { "", "a or (not b and not c)", "" },
            "The group \"(a or (not b and not c))\" in the abstract cannot be searched" },
        RefusalCase { "OR NOT: comes before the lone NOT", { "not a or not b", "", "" },
            "The group \"(not a or not b)\" in the title" },
        RefusalCase { "lone NOT inside a group: exclusions of exclusions",
            { "motor and not (not a and not b)", "", "" },
            "The group \"not (not a and not b)\" in the title only excludes words" },
        RefusalCase { "and not searches", { "motor and not brush", "", "" }, "" },
        RefusalCase { "or between groups that search", { "(a and not b) or c", "", "" }, "" },
        RefusalCase { "blank fields add nothing: no refusal of their own", { "   ", "", "" }, "" },
        RefusalCase { "operators only: nothing to search, the search run's own refusal",
            { "and or not", "", "" }, "" }),
    [](const testing::TestParamInfo<RefusalCase>& info) { return "case" + std::to_string(info.index); });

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
