// What adding a page sends and leaves behind, and where a fetched report goes.

#include "reports/ReportPages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace brevant;

TEST(Guids, BracedUpperCaseAndNewEachTime)
{
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    const std::string a = NewGuidText(), b = NewGuidText();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_TRUE(std::regex_match(b, form)) << b;
    EXPECT_NE(a, b);
}

TEST(AddPageFields, SetsTheAddAndKeepsEverythingElse)
{
    TKLEVRequest r;
    r.searchguid = "{S}";
    r.userprofile.guid = "{U}";
    r.searchlist.push_back({ "Wipo", 2, "t", "", "", 0 });
    SetAddPageFields(r, { "a/b c:d", "US 1", "Motor & gear", "Q1", 4, "{AB-CD}" });
    EXPECT_EQ(r.statuscd, 20);
    EXPECT_EQ(r.addpageurl, "a%2Fb%20c%3Ad");
    EXPECT_EQ(r.patentno, "US 1");
    EXPECT_EQ(r.patenttitle, "Motor & gear");
    EXPECT_EQ(r.reportname, "Q1");
    EXPECT_EQ(r.requestwebsiteid, 4);
    EXPECT_EQ(r.imageguid, "{AB-CD}");
    EXPECT_EQ(r.searchguid, "{S}");
    EXPECT_EQ(r.userprofile.guid, "{U}");
    EXPECT_EQ(r.searchlist.size(), 1u);

    // Empty values go out empty, not as left-overs of the previous add.
    SetAddPageFields(r, { "", "", "", "", 1, "{X}" });
    EXPECT_EQ(r.addpageurl, "");
    EXPECT_EQ(r.reportname, "");
    EXPECT_EQ(r.patentno, "");
}

TEST(EspaceNetAddable, OnlyTheFirstHundredCharactersCount)
{
    const std::u16string pad(93, u'x');
    struct Case
    {
        const char* name;
        std::u16string text;
        bool addable;
    };
    const Case cases[] = {
        { "plain bibliographic page", u"Bibliographic data: EP1234 Motor", true },
        { "mosaics at the start", u"Mosaics EP1234", false },
        { "original document", u"  Original document  EP1234", false },
        { "letter case differs", u"mosaics, original Document", true },
        { "mosaics ends at character 100", pad + u"Mosaics", false },
        { "mosaics crosses character 100", pad + u"xMosaics", true },
        { "empty page", u"", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsEspaceNetTextAddable(c.text), c.addable) << c.name;
}

TEST(PendingRow, FieldsOfTheRequestAndTodayAsDayMonthYear)
{
    TKLEVRequest r;
    r.reportname = "Q1";
    r.imageguid = "{11111111-2222-3333-4444-555555555555}";
    struct Case
    {
        int id;
        const char* name;
    };
    for (const Case c : { Case { 0, "USPTO" }, Case { 1, "EspaceNet" }, Case { 2, "Wipo" },
             Case { 3, "Google Patents" }, Case { 4, "USPTO Applications" }, Case { 9, "" } }) {
        r.requestwebsiteid = c.id;
        const PendingCells row = PendingPageRow(r, { 2026, 3, 7 });
        EXPECT_EQ(std::get<std::string>(row[0]), c.name) << c.id;
        EXPECT_EQ(std::get<std::string>(row[1]), "Q1");
        EXPECT_EQ(std::get<std::string>(row[2]), r.imageguid);
        EXPECT_EQ(std::get<std::string>(row[3]), "Pending");
        EXPECT_EQ(std::get<std::string>(row[4]), "07/03/2026");
    }
    EXPECT_EQ(PendingDateText({ 987, 12, 31 }), "31/12/0987");
}

TEST(ReportAddressTest, BracesEncodedAndNothingElse)
{
    const brevant::ServiceOrigin local = brevant::ParseServiceOrigin("http://reports.local:8080", "test");
    const brevant::ServiceOrigin secure = brevant::ParseServiceOrigin("https://reports.example.org", "test");
    EXPECT_EQ(ReportAddress("http://h:8080/reports/{AB-12}.pdf?x={y}&z=%20", local),
        "http://h:8080/reports/%7bAB-12%7d.pdf?x=%7by%7d&z=%20");
    EXPECT_EQ(ReportAddress("/r/{A}.pdf", local), "http://reports.local:8080/r/%7bA%7d.pdf");
    EXPECT_EQ(ReportAddress("/r/{A}.pdf", secure), "https://reports.example.org:443/r/%7bA%7d.pdf");
    EXPECT_EQ(ReportAddress("", local), "");
}

// An answer names the address the tool fetches from; only the service's own
// origin is taken.
TEST(ReportAddressTest, OnlyTheServicesOwnOriginIsFetched)
{
    const brevant::ServiceOrigin secure = brevant::ParseServiceOrigin("https://Reports.Example.org", "test");
    const brevant::ServiceOrigin local = brevant::ParseServiceOrigin("http://127.0.0.1:8080", "test");
    struct Case
    {
        const char* address;
        const brevant::ServiceOrigin& service;
        bool allowed;
    };
    for (const Case& c : {
             Case { "https://reports.example.org/reports/%7bA%7d.pdf", secure, true },
             Case { "https://REPORTS.example.org:443/reports/x.pdf", secure, true },
             Case { "http://reports.example.org/reports/x.pdf", secure, false }, // plain HTTP
             Case { "https://reports.example.org:8443/reports/x.pdf", secure, false },
             Case { "https://reports.example.org.evil.test/reports/x.pdf", secure, false },
             Case { "https://reports.example.org@evil.test/x.pdf", secure, false },
             Case { "https://evil.test/reports/x.pdf", secure, false },
             Case { "http://127.0.0.1:8080/reports/x.pdf", local, true },
             Case { "http://127.0.0.1:8081/reports/x.pdf", local, false },
             Case { "http://localhost:8080/reports/x.pdf", local, false },
             Case { "file:///etc/passwd", local, false },
             Case { "//127.0.0.1:8080/reports/x.pdf", local, false },
             Case { "", local, false },
         }) {
        EXPECT_EQ(brevant::IsReportAddressAllowed(c.address, c.service), c.allowed) << c.address;
    }
    // A service address that could not be read allows nothing.
    const brevant::ServiceOrigin broken = brevant::ParseServiceOrigin("ftp://127.0.0.1", "test");
    EXPECT_FALSE(brevant::IsReportAddressAllowed("http://localhost:8080/reports/x.pdf", broken));
}

TEST(TempReportFiles, FolderFromTheEnvironment)
{
    auto lookupOf = [](std::map<std::string, std::string> env) {
        return [env](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        };
    };
    EXPECT_EQ(TempReportFolder(lookupOf(
                  { { "HOMEDRIVE", "C:" }, { "HOMEPATH", "\\Users\\ann" }, { "HOME", "/home/ann" } })),
        std::filesystem::path("C:\\Users\\ann"));
    EXPECT_EQ(TempReportFolder(lookupOf({ { "HOME", "/home/ann" } })), std::filesystem::path("/home/ann"));
    EXPECT_EQ(TempReportFolder(lookupOf({})), std::filesystem::path());
    EXPECT_EQ(TempReportPath("/home/ann", "{A-B}"), std::filesystem::path("/home/ann/{A-B}.pdf"));
}

TEST(TempReportFiles, WrittenForTheOwnerOnlyAndNeverOverwritten)
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("report-pages-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto file = folder / "{A}.pdf";
    const std::string bytes("%PDF-1.4\n\0binary", 16);
    WritePrivateFile(file, bytes);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_THROW(WritePrivateFile(file, "other"), std::runtime_error);
    try {
        WritePrivateFile(folder / "missing" / "{B}.pdf", "x");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(folder);
}

} // namespace
