/*
 * Tests IniFile in memory (fromBytes, readString, writeString, bytes) and on disk (constructed
 * from a path, then save). Read cases pin the lookup rules: section and key names match without
 * regard to case, blanks are trimmed, surrounding quotes stripped, the first duplicate key wins,
 * comment lines and keys before any section are skipped, and single bytes are decoded from a code
 * page to UTF-8. Write cases check that only the target line changes, that values which would
 * break the line format read back unchanged, and that characters outside the code page become '?'.
 * Disk cases check the file mode, a missing file, the error text and the temporary file used by
 * save.
 */
#include "platform/ini/IniFile.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using brevant::IniFile;
using brevant::IniWriteError;

namespace {

struct ReadCase
{
    const char* name;
    const char* content;
    const char* section;
    const char* key;
    const char* expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(IniReadTest, ReadsLikeWindows)
{
    const ReadCase& c = GetParam();
    const IniFile ini = IniFile::fromBytes(c.content);
    EXPECT_EQ(ini.readString(c.section, c.key, "<none>"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniReadTest,
    ::testing::Values(ReadCase { "plain", "[S]\r\nKey=value\r\n", "S", "Key", "value" },
        ReadCase { "namesIgnoreCase", "[proxy server SETTINGS]\nport=8080\n", "Proxy Server Settings", "Port",
            "8080" },
        ReadCase { "blanksAroundTrimmed", "  [ S ]  \n  Key  =  a b  \n", "S", "Key", "a b" },
        ReadCase { "quotesStripped", "[S]\nKey=\" padded \"\n", "S", "Key", " padded " },
        ReadCase { "firstKeyWins", "[S]\nKey=one\nKey=two\n", "S", "Key", "one" },
        ReadCase { "otherSectionNotSearched", "[A]\nKey=a\n[B]\nOther=b\n", "B", "Key", "<none>" },
        ReadCase { "missingSection", "[A]\nKey=a\n", "B", "Key", "<none>" },
        ReadCase { "commentIgnored", "[S]\n;Key=old\nKey=new\n", "S", "Key", "new" },
        ReadCase { "emptyValue", "[S]\nKey=\n", "S", "Key", "" },
        ReadCase { "equalsInValue", "[S]\nKey=a=b\n", "S", "Key", "a=b" },
        ReadCase { "noFinalLineBreak", "[S]\nKey=last", "S", "Key", "last" },
        ReadCase { "codePageDecoded", "[S]\nKey=caf\xE9 \x80\n", "S", "Key", "caf\xC3\xA9 \xE2\x82\xAC" },
        ReadCase { "keyBeforeAnySection", "Key=x\n[S]\n", "S", "Key", "<none>" }),
    [](const auto& info) { return info.param.name; });

// "s"/"key" finds [S] Key=old despite the case and rewrites that line with the key as written in
// the call; Added goes after B=2 before the blank line; the new section is appended after a blank
// line; CRLF line ends are kept.
TEST(IniFile, WritingKeepsEverythingElse)
{
    IniFile ini = IniFile::fromBytes(
        "; settings\r\n[Other]\r\nA=1\r\n\r\n[S]\r\nKey=old\r\nB=2\r\n\r\n[Last]\r\nC=3\r\n");
    ini.writeString("s", "key", "new");
    ini.writeString("S", "Added", "x");
    ini.writeString("Fresh", "K", "v");
    EXPECT_EQ(ini.bytes(),
        "; settings\r\n[Other]\r\nA=1\r\n\r\n[S]\r\nkey=new\r\nB=2\r\nAdded=x\r\n\r\n[Last]\r\nC=3\r\n\r\n"
        "[Fresh]\r\nK=v\r\n");
}

TEST(IniFile, WrittenValuesReadBackUnchanged)
{
    // Values that plain "key=value" lines would lose: surrounding blanks,
    // surrounding quotes, a lone quote, line breaks (which would start lines).
    const std::vector<std::string> values
        = { " lead", "trail ", "\"quoted\"", "'", "a\nb", "[NotASection]", "x=y", "", "caf\xC3\xA9" };
    IniFile ini = IniFile::fromBytes("");
    // Writes the values as keys K0 to K8 in one section.
    for (std::size_t i = 0; i < values.size(); ++i)
        ini.writeString("S", "K" + std::to_string(i), values[i]);
    const IniFile again = IniFile::fromBytes(ini.bytes());
    // K4 held "a\nb"; the line break comes back as a blank, which is why index 4 is left out of
    // the loop below.
    EXPECT_EQ(again.readString("S", "K4"), "a b");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 4) {
            EXPECT_EQ(again.readString("S", "K" + std::to_string(i), "<none>"), values[i]) << i;
        }
    }
    // A value that looks like a section header does not create one.
    EXPECT_FALSE(again.hasSection("NotASection"));
}

TEST(IniFile, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    IniFile ini = IniFile::fromBytes("");
    ini.writeString("S", "K", "p\xE2\x82\xAC\xE4\xB8\xAD!"); // euro sign kept, CJK replaced
    // readRaw shows the stored bytes: the kept character as one code-page byte and '?' for the
    // dropped one; readString turns the stored byte back into UTF-8.
    EXPECT_EQ(ini.readRaw("S", "K"), "p\x80?!");
    EXPECT_EQ(ini.readString("S", "K"), "p\xE2\x82\xAC?!");
}

class IniFileOnDisk : public ::testing::Test
{
protected:
    brevant::test::TestFolder folder { "ini-test-" };
};

TEST_F(IniFileOnDisk, NewFileIsReadableByItsOwnerOnly)
{
    const auto path = folder / "settings.ini";
    // A umask of 0 masks no bits, so the 0600 mode below must come from IniFile itself; the old
    // umask is restored after save.
    const mode_t old = ::umask(0);
    IniFile ini(path);
    ini.writeString("S", "Password", "secret");
    ini.save();
    ::umask(old);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner's read and write bits remain.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(IniFile(path).readString("S", "Password"), "secret");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(IniFileOnDisk, MissingFileReadsAsEmpty)
{
    const IniFile ini(folder / "absent.ini");
    EXPECT_FALSE(ini.hasSection("S"));
    EXPECT_EQ(ini.readString("S", "K", "d"), "d");
}

TEST_F(IniFileOnDisk, UnwritableFolderIsReportedWithThePath)
{
    // A folder below a plain file cannot exist, whoever runs the test.
    std::ofstream(folder / "plain") << "x";
    const auto path = folder / "plain" / "settings.ini";
    IniFile ini(path);
    ini.writeString("S", "K", "v");
    try {
        ini.save();
        FAIL() << "no error";
    } catch (const IniWriteError& error) {
        // The message carries the full path that could not be written.
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path.string());
    }
}

// The temporary file beside the settings file is always a new one: a link
// planted under the name the save once used (another file of the user's as
// its target) is neither written through nor followed, and the save still
// works.
TEST_F(IniFileOnDisk, SavingNeverWritesThroughAPlantedTemporaryName)
{
    const auto path = folder / "settings.ini";
    const auto victim = folder / "victim.txt";
    std::ofstream(victim) << "keep me";
    std::filesystem::path planted = path;
    // The planted name is the settings path plus ".tmp-" and the process id, e.g.
    // "settings.ini.tmp-1234".
    planted += ".tmp-" + std::to_string(::getpid());
    std::filesystem::create_symlink(victim, planted);

    IniFile ini(path);
    ini.writeString("S", "Password", "secret");
    ini.save();

    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    // The link is left in place and the settings file is a regular file, not a link.
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(IniFile(path).readString("S", "Password"), "secret");
    // Settings file, victim and the planted link: nothing else stays.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 3);
}

} // namespace
