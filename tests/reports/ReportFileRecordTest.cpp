// Report files a tool leaves behind when it is killed before its shut-down
// are removed at the next start, and only those: files of a tool that still
// runs, files that are not report files and links stay as they are.

#include "reports/ReportFileRecord.h"

#include "reports/ReportPages.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using brevant::RemoveLeftReportFiles;
using brevant::ReportFileRecord;

class LeftReportFiles : public ::testing::Test
{
protected:
    fs::path report()
    {
        const fs::path file = brevant::TempReportPath(home.path(), brevant::NewGuidText());
        std::ofstream(file) << "%PDF-1.4";
        return file;
    }
    std::size_t lists() const
    {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(records.path()))
            count += entry.path().extension() == ".list";
        return count;
    }

    brevant::test::TestFolder home { "left-reports-home-" };
    brevant::test::TestFolder records { "left-reports-records-" };
};

TEST_F(LeftReportFiles, OnlyReportFilesOfAToolThatEndedGo)
{
    // A tool killed before its shut-down: its record is closed, not cleared.
    auto killed = std::make_unique<ReportFileRecord>(records.path());
    const fs::path killedA = report(), killedB = report();
    killed->add(killedA);
    killed->add(killedB);
    // What else a hostile or broken list could name.
    const fs::path notes = home / "notes.txt";
    std::ofstream(notes) << "mine";
    killed->add(notes);
    const fs::path other = home / "other.pdf";
    std::ofstream(other) << "mine too";
    const fs::path link = brevant::TempReportPath(home.path(), brevant::NewGuidText());
    fs::create_symlink(other, link);
    killed->add(link);
    killed.reset();

    // A tool that still runs.
    ReportFileRecord running(records.path());
    const fs::path runningFile = report();
    running.add(runningFile);

    EXPECT_EQ(lists(), 2u);
    EXPECT_EQ(RemoveLeftReportFiles(records.path()), 2u);
    EXPECT_FALSE(fs::exists(killedA));
    EXPECT_FALSE(fs::exists(killedB));
    EXPECT_TRUE(fs::exists(notes));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(runningFile));
    EXPECT_EQ(lists(), 1u);

    // An orderly shut-down clears its own list.
    running.clear();
    EXPECT_EQ(lists(), 0u);
    EXPECT_EQ(RemoveLeftReportFiles(records.path()), 0u);
    EXPECT_TRUE(fs::exists(runningFile));
}

TEST(ReportFileName, OnlyABracedGuidWithPdf)
{
    EXPECT_TRUE(brevant::IsReportFileName("{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.pdf"));
    EXPECT_TRUE(brevant::IsReportFileName(brevant::NewGuidText() + ".pdf"));
    for (const char* name : { "", "report.pdf", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.PDF",
             "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.pdf.txt", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4G}.pdf",
             "../{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.pdf" })
        EXPECT_FALSE(brevant::IsReportFileName(name)) << name;
}

} // namespace
