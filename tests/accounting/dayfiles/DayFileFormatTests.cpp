/*
 * Checks the day-file names and the two parsers. ParseDayCount accepts one line of decimal digits
 * with optional spaces or tabs around them. ParseDayText needs two such lines ended by LF or CRLF
 * and ignores whatever follows them.
 */
#include "accounting/dayfiles/DayFileFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

TEST(DayFileFormat, NamesAndCountLines) {
    EXPECT_STREQ(DayFileName(COleDateTime(2011, 1, 14, 0, 0, 0)), "darvik.2011-01-14.txt");
    EXPECT_STREQ(DayFileName(COleDateTime(2011, 3, 1, 23, 59, 59)), "darvik.2011-03-01.txt");
    // 9007199254740992 is 2^53, accepted; one more is refused. Signs, exponents, nan, inner
    // spaces, a trailing CR, a NUL and a byte order mark all fail.
    struct Row {
        std::string_view line;
        bool readable;
        double count;
    } rows[] = {
        {"0", true, 0},
        {"\t2147483647", true, 2147483647.0},
        {"  42 \t", true, 42},
        {"5368709120", true, 5368709120.0}, // a day of 5 GiB
        {"007", true, 7},
        {"9007199254740992", true, 9007199254740992.0},
        {"9007199254740993", false, 0},
        {"99999999999999999999999", false, 0},
        {"12abc", false, 0},
        {"+5", false, 0},
        {"-100", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"hello", false, 0},
        {"nan", false, 0},
        {"1e308", false, 0},
        {"1 2", false, 0},
        {"12\r", false, 0},
        {std::string_view("12\0", 3), false, 0},
        {"\xEF\xBB\xBF"
         "12",
         false, 0}, // a UTF-8 byte order mark
    };
    for (const Row& row : rows) {
        // Starts at -1 so a success that never wrote the count would not match. The value is
        // compared only for readable rows.
        double count = -1;
        EXPECT_EQ(ParseDayCount(row.line, count), row.readable) << row.line;
        if (row.readable) {
            EXPECT_EQ(count, row.count) << row.line;
        }
    }
}

TEST(DayFileFormat, TextIsTwoCountLinesAndWhateverFollows) {
    struct Row {
        std::string_view text;
        bool readable;
        double received, sent;
    } rows[] = {
        {"500\r\n300\r\n", true, 500, 300},
        {"500\n300", true, 500, 300},
        {"500\r\n300\r\nconnection whatever\r\n\0\xff", true, 500, 300},
        {"500\r\n300\r\n\r\n", true, 500, 300},
        {"", false, 0, 0},
        {"500\r\n", false, 0, 0},
        {"500", false, 0, 0},
        {"\r\n300\r\n", false, 0, 0},
        {"500\r\r\n300\r\n", false, 0, 0},
        {"500\r\n300\r", false, 0, 0},
        {std::string_view("\0\n\0\n", 4), false, 0, 0},
        {"hello\nworld\n", false, 0, 0},
    };
    // An empty first line is no count, and 500\r\r\n leaves a stray CR in the first line, so both
    // are refused like a count line missing entirely.
    for (const Row& row : rows) {
        double received = -1, sent = -1;
        EXPECT_EQ(ParseDayText(row.text, received, sent), row.readable) << row.text;
        if (row.readable) {
            EXPECT_EQ(received, row.received) << row.text;
            EXPECT_EQ(sent, row.sent) << row.text;
        }
    }
}
