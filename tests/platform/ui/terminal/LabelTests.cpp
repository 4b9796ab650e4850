/*
 * Checks the terminal text helpers: UTF-8 decoding by Widen, label parsing, access-key matching,
 * cell counting and clipping, and line wrapping. Each test runs under LC_CTYPE=C.UTF-8 unless it
 * switches the locale itself; the fixture restores the former setting afterwards.
 */
#include "platform/ui/terminal/Label.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

class TerminalText : public ::testing::Test {
protected:
    void SetUp() override {
        // Calling setlocale with a null name only queries the locale. The name is copied into a
        // string because the next setlocale call may overwrite the returned pointer.
        m_former = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, m_former.c_str()); }

private:
    std::string m_former;
};

TEST_F(TerminalText, WidenDecodesUtf8AndMarksWhatItCannotShow) {
    struct Row {
        const char* text;
        std::wstring wide;
    } rows[] = {
        {"Z\xc3\xa4hler f\xc3\xbcr", L"Z\u00e4hler f\u00fcr"},
        {"a\xff"
         "b",
         L"a?b"},
        {"cut \xc3", L"cut ?"},
        {"bell\x07", L"bell?"},
        {"Schlie\xc3\x9f"
         "en\tAlt+F4",
         L"Schlie\u00dfen\tAlt+F4"},
    };
    // Invalid bytes, a sequence cut off at the end of the text, and the bell control character
    // each become one '?'. The tab is kept as it is.
    for (const Row& row : rows)
        EXPECT_EQ(Widen(row.text), row.wide) << row.text;
}

// LANG=C: the program's own texts are still UTF-8, and what the locale cannot show is spelt
// in plain letters, the access key staying on its letter.
TEST_F(TerminalText, WithoutAUtf8LocaleWidenSpellsUmlautsAndDashesPlain) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    struct Row {
        const char* text;
        std::wstring wide;
    } rows[] = {
        {"F2 Men\xc3\xbc", L"F2 Menue"},
        {"Fr\xc3\xbchere Zeitr\xc3\xa4ume", L"Fruehere Zeitraeume"},
        {"\xc3\x84pfel \xc3\x96l \xc3\x9c"
         "ber Stra\xc3\x9f"
         "e",
         L"Aepfel Oel Ueber Strasse"},
        {"Schlie\xc3\x9f"
         "en\tAlt+F4",
         L"Schliessen\tAlt+F4"},
        {"1. \xe2\x80\x93 15.", L"1. - 15."},
        {"\xe6\x97\xa5", L"?"},
        {"a\xff"
         "b",
         L"a?b"},
        {"cut \xc3", L"cut ?"},
    };
    // Without a UTF-8 locale, umlauts and ß are spelt with plain letters and the dash becomes '-'.
    // A character with no plain spelling becomes '?'.
    for (const Row& row : rows)
        EXPECT_EQ(Widen(row.text), row.wide) << row.text;

    // The '&' stands before a letter that is spelt as two. The access key stays on the first of
    // the two, and IsAccessKey matches it in lower case.
    const CLabel info = ParseLabel("&\xc3\x9c"
                                   "ber Darvik...");
    EXPECT_EQ(info.text, L"Ueber Darvik...");
    EXPECT_TRUE(IsAccessKey(info, L'u'));
}

TEST_F(TerminalText, CellsAndClipCountWideCharactersTwice) {
    EXPECT_EQ(Cells(L"Z\u00e4hler"), 6);
    EXPECT_EQ(Cells(L"\u65e5\u672c"), 4);
    // Each of these wide characters takes 2 cells. Clipping to 5 cells keeps two of them, because
    // the third would end at cell 6; Clip never splits a character.
    EXPECT_EQ(Clip(L"\u65e5\u672c\u8a9e", 5), L"\u65e5\u672c");
    EXPECT_EQ(Clip(L"abc", 2), L"ab");
    EXPECT_EQ(Clip(L"abc", 10), L"abc");
}

TEST_F(TerminalText, ParseLabelTakesTheAccessKeyAndDropsTheShortcut) {
    struct Row {
        const char* text;
        std::wstring label;
        int key;
    } rows[] = {
        {"&Info \xc3\xbc"
         "ber Darvik...",
         L"Info \u00fcber Darvik...", 0},
        {"Schlie\xc3\x9f"
         "en\tAlt+F4",
         L"Schlie\u00dfen", -1},
        {"Mi&nimieren", L"Minimieren", 2},
        {"A && B", L"A & B", -1},
        {"&&x &y", L"&x y", 3},
        {"&a &b", L"a b", 0},
        {"end&", L"end&", -1},
    };
    // key is the index of the access letter in the cleaned text, or -1 when there is none. "&&"
    // becomes a literal '&', so "&&x &y" gives "&x y" with key 3. Only the first single '&' sets
    // the key, and a trailing '&' stays as text.
    for (const Row& row : rows) {
        const CLabel label = ParseLabel(row.text);
        EXPECT_EQ(label.text, row.label) << row.text;
        EXPECT_EQ(label.key, row.key) << row.text;
    }
}

TEST_F(TerminalText, AccessKeyMatchesInEitherCase) {
    const CLabel info = ParseLabel("&Info");
    EXPECT_TRUE(IsAccessKey(info, L'i'));
    EXPECT_TRUE(IsAccessKey(info, L'I'));
    EXPECT_FALSE(IsAccessKey(info, L'n'));
    EXPECT_FALSE(IsAccessKey(ParseLabel("Minimieren"), L'm'));
}

TEST_F(TerminalText, WrapLinesSplitsAtBreaksAndWrapsAtSpaces) {
    using Lines = std::vector<std::wstring>;
    struct Row {
        std::wstring text;
        int cells;
        Lines lines;
    } rows[] = {
        {L"eins\nzwei", 10, {L"eins", L"zwei"}},
        {L"eins\r\nzwei", 10, {L"eins", L"zwei"}},
        {L"a\n\nb", 10, {L"a", L"", L"b"}},
        {L"", 10, {L""}},
        {L"das ist ein langer Satz", 10, {L"das ist", L"ein langer", L"Satz"}},
        {L"abcdefghij", 4, {L"abcd", L"efgh", L"ij"}},
        {L"\u65e5\u672c\u8a9e", 3, {L"\u65e5", L"\u672c", L"\u8a9e"}},
    };
    // LF and CRLF both break a line, and an empty text still gives one empty line. Words wrap at
    // spaces: "ein langer" fills exactly 10 cells. An over-long word is cut at the width.
    for (const Row& row : rows)
        EXPECT_EQ(WrapLines(row.text, row.cells), row.lines) << row.cells;
}

} // namespace
