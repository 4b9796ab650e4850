#include "text/Printable.h"

#include <gtest/gtest.h>

#include <string>

TEST(Printable, EachControlBecomesOneMark) {
    struct Row {
        std::string text;
        std::string shown;
    } rows[] = {
        {"", ""},
        {"ppp0", "ppp0"},
        {"/home/jörg/days", "/home/jörg/days"},
        {"a\x1b]0;x\ab\tc\x7f", "a?]0;x?b?c?"},
        // What retitles a terminal or wipes its screen, written into an interface name.
        {"\x1b]2;PWN\a", "?]2;PWN?"},
        {"\x1b[2Jx", "?[2Jx"},
        {std::string("a\0b", 3), "a?b"},
        {"line\r\nnext", "line??next"},
        // C1 controls as UTF-8 writes them, CSI (U+009B) among them; U+00A0 is printable.
        {"\xc2\x80|\xc2\x9b[2J|\xc2\x9f|\xc2\xa0", "?|?[2J|?|\xc2\xa0"},
        // Bytes outside well-formed UTF-8, one mark each: a lone CSI of a single-byte code
        // page, a Latin-1 letter, a cut character, overlong forms, a surrogate, beyond U+10FFFF.
        {"\x9b[2J", "?[2J"},
        {"j\xf6rg", "j?rg"},
        {"\xe2\x82", "??"},
        {"\xc0\x9b|\xe0\x80\x9b", "??|???"},
        {"\xed\xa0\x80", "???"},
        {"\xf4\x90\x80\x80", "????"},
        {"\xff\xfe", "??"},
        // Characters of three and four bytes, up to the highest, U+10FFFF.
        {"\xe2\x82\xac \xef\xbf\xbd \xf0\x9f\x93\xb6 \xf4\x8f\xbf\xbf",
         "\xe2\x82\xac \xef\xbf\xbd \xf0\x9f\x93\xb6 \xf4\x8f\xbf\xbf"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Printable(row.text), row.shown) << '"' << row.shown << '"';
}

TEST(Printable, ShownTextStaysAsItIs) {
    const std::string mixed = "\x1b[2J\xc2\x9bj\xf6rg\xe2\x82\xac";
    EXPECT_EQ(Printable(Printable(mixed)), Printable(mixed));
}
