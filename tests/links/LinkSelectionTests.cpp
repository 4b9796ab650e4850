/*
 * Tests CLinkSelection, which parses a Links value into words applied from left to right.
 * point-to-point and metered select a class of link, other words are glob patterns on link names,
 * and a leading ! takes matches out again. A malformed value resets the selection to the default
 * of every point-to-point link and names each bad word. Unmatched lists the adding words that no
 * given link matches, and ReadProfile takes the value from the profile's [Init] section.
 * Selected() turns a selection into the selected names among the fixed LINKS, so each table row
 * compares one string.
 */
#include "links/LinkSelection.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// The links every row is decided for: two point-to-point, two Ethernet-framed, one of them
// metered, and a metered Wi-Fi.
const std::vector<SLinkFacts> LINKS = {
    {"ppp0", true, false},     {"tun0", true, false},  {"wwan0", false, true},
    {"enx0a1b", false, false}, {"wlan0", false, true},
};

// The selected ones among LINKS, as a string of their names.
std::string Selected(const CLinkSelection& selection) {
    // Walks LINKS in its own order rather than sorted order, so every expected string lists names
    // in LINKS order.
    std::string names;
    for (const SLinkFacts& link : LINKS) {
        if (selection.IsSelected(link))
            names += (names.empty() ? "" : " ") + link.name;
    }
    return names;
}

} // namespace

// Whitespace, bare commas and an empty value all give the default, but an explicit point-to-point,
// with the same result, is not IsDefault. Order matters: "!tun* point-to-point" removes tun0
// before it is added, so tun0 stays selected. "Metered" is a plain name, which shows that words
// are case-sensitive. "!metered" still sets UsesMetered. A 15-character name is accepted, while
// the next test rejects 16. A tab separates words.
TEST(LinkSelection, WordsAppliedInOrder) {
    struct Row {
        const char* text;
        const char* selected;
        bool usesMetered;
        bool isDefault;
    } rows[] = {
        {"", "ppp0 tun0", false, true},
        {"   ", "ppp0 tun0", false, true},
        {", ,", "ppp0 tun0", false, true},
        {"point-to-point", "ppp0 tun0", false, false},
        {"metered", "wwan0 wlan0", true, false},
        {"wwan0", "wwan0", false, false},
        {"ppp* enx*", "ppp0 enx0a1b", false, false},
        {"point-to-point !tun*", "ppp0", false, false},
        {"point-to-point,!tun*", "ppp0", false, false},
        {"point-to-point, !tun*,wwan0", "ppp0 wwan0", false, false},
        {"!tun* point-to-point", "ppp0 tun0", false, false},
        {"metered !wlan0", "wwan0", true, false},
        {"!metered", "", true, false},
        {"* !point-to-point", "wwan0 enx0a1b wlan0", false, false},
        {"w?an0", "wwan0 wlan0", false, false},
        {"[pt]*0 !t*", "ppp0", false, false},
        {"Metered", "", false, false},
        {"metered point-to-point !ppp0", "tun0 wwan0 wlan0", true, false},
        {"123456789012345", "", false, false},
        {"point-to-point !!", "ppp0 tun0", false, false}, // takes out a link named "!"
        {"point-to-point\tmetered", "ppp0 tun0 wwan0 wlan0", true, false},
    };
    for (const Row& row : rows) {
        CLinkSelection selection;
        // The error string is preset so that the check below proves Parse clears it on success.
        std::string error = "left over";
        EXPECT_TRUE(selection.Parse(row.text, error)) << row.text;
        EXPECT_EQ(error, "") << row.text;
        EXPECT_EQ(Selected(selection), row.selected) << row.text;
        EXPECT_EQ(selection.UsesMetered(), row.usesMetered) << row.text;
        EXPECT_EQ(selection.IsDefault(), row.isDefault) << row.text;
    }
}

// A lone "!", a word of 16 or more characters, and a word containing '/' or ':' are each
// malformed. Every bad word is quoted, in order and comma-separated, and the selection falls back
// to the default.
TEST(LinkSelection, MalformedWordsLeaveTheDefaultAndAreNamed) {
    struct Row {
        const char* text;
        const char* named; // what the message quotes
    } rows[] = {
        {"!", "\"!\""},
        {"metered !", "\"!\""},
        {"1234567890123456", "\"1234567890123456\""},
        {"!1234567890123456", "\"!1234567890123456\""},
        {"/dev/ttyUSB0", "\"/dev/ttyUSB0\""},
        {"eth0:1", "\"eth0:1\""},
        {"ppp0 a/b metered c:d", "\"a/b\", \"c:d\""},
        // Named printable: a terminal or the journal gets no control character from the profile.
        {"ab/\x1b]2;PWN\a \x1b[2J1234567890123", "\"ab/?]2;PWN?\", \"?[2J1234567890123\""},
    };
    for (const Row& row : rows) {
        CLinkSelection selection;
        std::string error;
        const bool parsed = selection.Parse(row.text, error);
        EXPECT_FALSE(parsed) << row.text;
        EXPECT_NE(error.find(row.named), std::string::npos) << row.text << ": " << error;
        // Counts bytes from 0 to 0x1f in the message; the c >= 0 part leaves out negative chars,
        // which are bytes above 0x7f where char is signed. The expected quotes show each control
        // character printed as '?'.
        EXPECT_EQ(std::count_if(error.begin(), error.end(), [](char c) { return c >= 0 && c < 0x20; }), 0)
            << error;
        EXPECT_NE(error.find("counting every point-to-point link"), std::string::npos) << error;
        EXPECT_TRUE(selection.IsDefault()) << row.text;
        EXPECT_FALSE(selection.UsesMetered()) << row.text;
        EXPECT_EQ(Selected(selection), "ppp0 tun0") << row.text;
    }
}

// A failed Parse does not keep an earlier successful one: after "metered", the value "metered !"
// leaves the default, not the metered selection.
TEST(LinkSelection, AMalformedValueReplacesAnEarlierSelection) {
    CLinkSelection selection;
    std::string error;
    ASSERT_TRUE(selection.Parse("metered", error));
    EXPECT_FALSE(selection.Parse("metered !", error));
    EXPECT_EQ(Selected(selection), "ppp0 tun0");
}

// Against LINKS, point-to-point matches ppp0 and wwan* matches wwan0, so only meterd and ppp9 are
// left. Removing words such as !tun* are never listed. With no links, every adding word is listed,
// including the class word point-to-point.
TEST(LinkSelection, WordsThatMatchNoLinkYet) {
    CLinkSelection selection;
    std::string error;
    ASSERT_TRUE(selection.Parse("point-to-point meterd wwan* !tun* ppp9", error));
    EXPECT_EQ(selection.Unmatched(LINKS), (std::vector<std::string>{"meterd", "ppp9"}));
    EXPECT_EQ(selection.Unmatched({}),
              (std::vector<std::string>{"point-to-point", "meterd", "wwan*", "ppp9"}));
}

// Repeats collapse to the first place a word was written, and !meterd does not add a second
// meterd. With 1000 words over 500 distinct names, the result is the first 500 in written order.
TEST(LinkSelection, AWordWrittenMoreThanOnceIsNamedOnce) {
    CLinkSelection selection;
    std::string error;
    ASSERT_TRUE(selection.Parse("usb* meterd ppp0 usb* !meterd meterd usb*", error));
    EXPECT_EQ(selection.Unmatched(LINKS), (std::vector<std::string>{"usb*", "meterd"}));
    // A thousand patterns, each written twice: each unmatched one once, in the order written.
    std::string text;
    std::vector<std::string> once;
    for (int i = 0; i < 1000; ++i) {
        const std::string word = "usb" + std::to_string(i % 500);
        text += word + " ";
        if (i < 500)
            once.push_back(word);
    }
    ASSERT_TRUE(selection.Parse(text, error));
    EXPECT_EQ(selection.Unmatched(LINKS), once);
}

// Each row rewrites the profile and checks the selection and ReadProfile's result. A missing key,
// an empty file, another section, and a value with no trailing newline are all accepted as the
// default. Spaces around '=' and commas are allowed. A bad word returns false and leaves the
// default. After every read, the file still holds exactly what was written.
TEST(LinkSelection, ReadFromTheProfileNeverWrittenBack) {
    darvik::test::CTempDir dir;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    struct Row {
        const char* content;
        const char* selected;
        bool parsed;
    } rows[] = {
        {"", "ppp0 tun0", true},
        {"[Init]\nFirstDay=3\n", "ppp0 tun0", true},
        {"[Init]\nLinks = metered , ppp0\n", "ppp0 wwan0 wlan0", true},
        {"[Other]\nLinks=metered\n", "ppp0 tun0", true},
        {"[Init]\nLinks=ppp0 a/b\n", "ppp0 tun0", false},
        {"[Init]\nLinks=", "ppp0 tun0", true},
    };
    for (const Row& row : rows) {
        const std::string path = dir.Path() + "/darvik.ini";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << row.content;
        CLinkSelection selection;
        std::string error;
        EXPECT_EQ(selection.ReadProfile(error), row.parsed) << row.content << error;
        EXPECT_EQ(Selected(selection), row.selected) << row.content;
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), row.content)
            << "the file is not written";
    }
    // A 5000-character value is rejected with a message that mentions the length.
    std::ofstream(dir.Path() + "/darvik.ini", std::ios::binary | std::ios::trunc)
        << "[Init]\nLinks=" << std::string(5000, 'p') << "\n";
    CLinkSelection selection;
    std::string error;
    EXPECT_FALSE(selection.ReadProfile(error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
    // This test has no ASSERT that could return early, so the environment is always restored here.
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
