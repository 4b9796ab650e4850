/*
 * Checks ParseWholeNumber, which reads a plain run of decimal digits, with any number of leading
 * zeros, into the caller's variable when the value is at most the given largest. Signs, spaces,
 * decimal points, hex, exponents, an embedded NUL, an empty text and any value above the limit,
 * including one past 64 bits, make it return false and leave the variable as it was.
 */
#include "accounting/dayfiles/WholeNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

TEST(WholeNumber, DigitsOnlyUpToTheCallersLargest) {
    constexpr std::uint64_t MAX64 = std::numeric_limits<std::uint64_t>::max();
    struct Row {
        std::string_view text;
        std::uint64_t largest;
        bool read;
        std::uint64_t value;
    } rows[] = {
        {"0", 10, true, 0},
        {"10", 10, true, 10},
        {"11", 10, false, 0},
        {"0000000000000000000000000000042", 42, true, 42}, // leading zeros, however many
        {"18446744073709551615", MAX64, true, MAX64},
        {"18446744073709551616", MAX64, false, 0}, // beyond 64 bits
        {"99999999999999999999999999", MAX64, false, 0},
        {"9007199254740992", std::uint64_t{1} << 53, true, std::uint64_t{1} << 53},
        {"9007199254740993", std::uint64_t{1} << 53, false, 0},
        {"", MAX64, false, 0},
        {"+1", MAX64, false, 0},
        {"-1", MAX64, false, 0},
        {" 1", MAX64, false, 0},
        {"1 ", MAX64, false, 0},
        {"1.0", MAX64, false, 0},
        {"0x10", MAX64, false, 0},
        {"1e3", MAX64, false, 0},
        {std::string_view("1\0", 2), MAX64, false, 0},
    };
    // The limit can be any value, not only a type's maximum: with 2^53 as the limit,
    // 9007199254740993 is one over and is refused.
    for (const Row& row : rows) {
        // 7 is a sentinel that a refused text must leave as it was.
        std::uint64_t value = 7;
        ASSERT_EQ(ParseWholeNumber(row.text, row.largest, value), row.read) << row.text;
        EXPECT_EQ(value, row.read ? row.value : 7) << row.text << ": left alone when not read";
    }
}

TEST(WholeNumber, IntoAnIntWithItsOwnLargest) {
    int value = -1;
    EXPECT_TRUE(ParseWholeNumber("2147483647", std::numeric_limits<int>::max(), value));
    EXPECT_EQ(value, std::numeric_limits<int>::max());
    EXPECT_FALSE(ParseWholeNumber("2147483648", std::numeric_limits<int>::max(), value));
    EXPECT_TRUE(ParseWholeNumber("1200", 1200, value));
    EXPECT_EQ(value, 1200);
    EXPECT_FALSE(ParseWholeNumber("1201", 1200, value));
    EXPECT_EQ(value, 1200);
}
