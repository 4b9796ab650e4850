/*
 * Tests the private-profile functions against real files in a temporary directory. A bare file
 * name resolves under XDG_CONFIG_HOME, which the fixture points at a nested directory that does
 * not exist yet, so the first write must create it. Full paths are read and written as given. The
 * tables fix how sections and keys match, how a value's leading integer or trimmed text is taken,
 * and what a write keeps of the rest of the file.
 */
#include "platform/afx/AfxProfile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using darvik::test::CTempDir;

namespace {

// Reads the whole file as bytes so comparisons see exact line endings; a file that cannot be
// opened gives an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Binary mode keeps the "\r\n" rows byte for byte in the file.
void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Points the configuration directory at a fresh place for the test.
class ProfileTest : public ::testing::Test {
protected:
    // The old value is saved so TearDown can put it back, and an unset variable is told apart from
    // one set to an empty string.
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_saved = old ? old : "";
        m_hadValue = old != nullptr;
        // The fixture creates nothing under the temporary directory, so "config/nested" exists
        // only if a write makes its parent directories.
        m_config = m_dir.Path() + "/config/nested";
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
    }
    // Restores the environment so later tests see XDG_CONFIG_HOME as it was before this one.
    void TearDown() override {
        if (m_hadValue)
            setenv("XDG_CONFIG_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // Where a bare "darvik.ini" must land once XDG_CONFIG_HOME is redirected.
    std::string Profile() const { return m_config + "/darvik.ini"; }

    CTempDir m_dir;
    std::string m_config;
    std::string m_saved;
    // True when XDG_CONFIG_HOME was set before the test, even to an empty value.
    bool m_hadValue = false;
};

} // namespace

TEST_F(ProfileTest, MissingFileGivesTheDefaultAndWritingCreatesItWithItsDirectory) {
    EXPECT_EQ(AfxProfilePath("darvik.ini"), Profile());
    // No file exists yet, so the default 1 comes back unchanged.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Init", "FirstDay", 1, "darvik.ini")), 1);
    EXPECT_TRUE(WritePrivateProfileStringA("Init", "FirstDay", "1", "darvik.ini"));
    EXPECT_EQ(Read(Profile()), "[Init]\nFirstDay=1\n");
    // Counting the directory's entries checks that darvik.ini is the only thing the write left
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_config), {}), 1)
        << "no temporary file is left";
    EXPECT_FALSE(Exists(m_dir.Path() + "/darvik.ini")) << "not in the working directory";
}

TEST_F(ProfileTest, LeadingIntegerOfTheValue) {
    struct Row {
        const char* line;
        int value;
    } rows[] = {
        {"FirstDay=15", 15}, {"FirstDay = 15 ", 15}, {"firstday=7", 7},
        {"FIRSTDAY=-3", -3}, {"FirstDay=+9", 9},     {"FirstDay=12abc", 12},
        {"FirstDay=abc", 0}, {"FirstDay=", 0},       {"FirstDay=99", 99},
        {"FirstDay=0", 0},   {"  FirstDay=4", 4},    {"FirstDay=99999999999", 2147483647},
    };
    // Each row rewrites the file with one key line under a lowercase "[init]" while the lookup
    // asks for "Init". Together the rows show that section and key match without case, spaces
    // around key and value are ignored, a sign is honoured, parsing stops at the first non-digit,
    // no digits give 0, and 99999999999 saturates at 2147483647.
    for (const Row& row : rows) {
        Write(m_dir.Path() + "/p.ini", std::string("[init]\n") + row.line + "\n");
        EXPECT_EQ(
            static_cast<int>(GetPrivateProfileIntA("Init", "FirstDay", 1, (m_dir.Path() + "/p.ini").c_str())),
            row.value)
            << row.line;
    }
    // The only FirstDay lines are in another section or behind ';', so the default 1 comes back.
    Write(m_dir.Path() + "/p.ini", "[Other]\nFirstDay=5\n[Init]\n; FirstDay=6\nLastDay=3\n");
    EXPECT_EQ(
        static_cast<int>(GetPrivateProfileIntA("Init", "FirstDay", 1, (m_dir.Path() + "/p.ini").c_str())), 1)
        << "another section's key and a comment do not count";
}

TEST_F(ProfileTest, TextOfTheValue) {
    const std::string path = m_dir.Path() + "/p.ini";
    struct Row {
        const char* content;
        DWORD size;
        const char* value;
    } rows[] = {
        {"[Init]\nLinks=ppp0 wwan0\n", 64, "ppp0 wwan0"},
        {"[init]\r\n  links =  metered, !tun* \r\n", 64, "metered, !tun*"},
        {"[Init]\nLinks=\n", 64, ""},
        {"[Init]\nLinks=point-to-point\n", 6, "point"},
        {"[Other]\nLinks=ppp0\n[Init]\n; Links=ppp1\n", 64, "(none)"},
        {"", 64, "(none)"},
    };
    // Each row starts the buffer as "garbage" so a skipped copy would show. Surrounding spaces and
    // "\r\n" are trimmed. With size 6, "point-to-point" gives "point": five characters plus the
    // terminator. A missing key or an empty file copies the default "(none)".
    for (const Row& row : rows) {
        Write(path, row.content);
        char value[64] = "garbage";
        const DWORD length =
            GetPrivateProfileStringA("Init", "Links", "(none)", value, row.size, path.c_str());
        EXPECT_STREQ(value, row.value) << row.content;
        // The returned length counts only the characters copied, without the terminator.
        EXPECT_EQ(length, std::strlen(row.value)) << row.content;
        EXPECT_EQ(Read(path), row.content) << "reading leaves the file as it was: " << row.content;
    }
}

TEST_F(ProfileTest, WritingKeepsEverythingElse) {
    const std::string path = m_dir.Path() + "/p.ini";
    struct Row {
        const char* what;
        const char* before;
        const char* after;
    } rows[] = {
        {"replaces the key's text", "; settings\n[Init]\nfirstday = 015 ; old\nOther=x\n\n[More]\nA=1\n",
         "; settings\n[Init]\nFirstDay=15\nOther=x\n\n[More]\nA=1\n"},
        {"adds the key at the end of its section", "[init]\nOther=x\n\n[More]\nA=1\n",
         "[init]\nOther=x\nFirstDay=15\n\n[More]\nA=1\n"},
        {"adds the section at the end", "[More]\nA=1\n", "[More]\nA=1\n\n[Init]\nFirstDay=15\n"},
    };
    // Rows show that an existing key line is rewritten as "FirstDay=15", dropping its old spacing
    // and trailing comment. Other lines, blank lines and comments stay. A missing key goes after
    // its section's last key line and before the blank line. A missing section is appended after
    // one blank line.
    for (const Row& row : rows) {
        Write(path, row.before);
        EXPECT_TRUE(WritePrivateProfileStringA("Init", "FirstDay", "15", path.c_str()));
        EXPECT_EQ(Read(path), row.after) << row.what;
    }
}

TEST_F(ProfileTest, ALinkedProfileStaysALink) {
    const std::string target = m_dir.Path() + "/real.ini";
    const std::string link = m_dir.Path() + "/link.ini";
    Write(target, "[Init]\nFirstDay=3\n");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Writing through the link must change the target's content and leave the link itself in
    // place, not replace it with a regular file.
    EXPECT_TRUE(WritePrivateProfileStringA("Init", "FirstDay", "4", link.c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Read(target), "[Init]\nFirstDay=4\n");
}
