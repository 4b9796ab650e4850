/*
 * Checks CString against the C library. Every fixed-point case is compared with what std::snprintf
 * prints for the same format and value, so ties, signed zeros, infinities, NaNs and very large or
 * tiny values must round exactly as printf does. The remaining tests fix the results of Format on
 * its own text and of comparison. They also fix the zero-based indices that searches return, how
 * slicing clamps positions and counts out of range, and that GetAt throws outside the string.
 */
#include "platform/afx/AfxString.h"

#include "platform/afx/AfxException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

TEST(CString, FormatsLikePrintfAtAnyLength) {
    CString text;
    text.Format("%s:%s:%d", "RAS insgesamt", "Bytes empfangen", -1);
    EXPECT_STREQ(text, "RAS insgesamt:Bytes empfangen:-1");

    // 1000 characters plus two brackets give length 1002, checking that Format grows past short
    // output.
    std::string longer(1000, 'x');
    text.Format("[%s]", longer.c_str());
    EXPECT_EQ(text.GetLength(), 1002);
    EXPECT_EQ(text.Str(), "[" + longer + "]");
}

TEST(CString, FixedPointConversionsGiveExactlyPrintfsDigits) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* format;
        double value;
    } rows[] = {
        {"%.2f", 0.125},        {"%.2f", 0.375},
        {"%.0f", 2.5},          {"%.0f", 3.5},
        {"%.1f", 0.05},         {"%.3f", 1.0005},
        {"%.2f", -0.004},       {"%.1f", -0.0},
        {"%.0f", 1e20},         {"%.0f", 9007199254740993.0},
        {"%.2f", 1e-300},       {"%f", 3.14159265358979},
        {"%.1f", inf},          {"%.2f", -inf},
        {"%.2f", nan},          {"%.2f", -nan},
        {"%.0f", 1e300},        {"x%%y %.2f%%", 12.345},
        {"%.17f", 0.1},         {"%.1f MB", 1e15 / 3},
        {"%.1f", 0x1p52 - 0.5}, {"%.3f", 0x1p52},
        {"%.2f", 0x1p53 - 1},   {"%.1f", 5e-324},
        {"%.17f", 2.5e-17},     {"%.17f", 184467.44},
        {"%.0f", 0.5},          {"%.0f", 1.5},
    };
    // The rows include exact binary ties such as 0.125, 2.5 and 0.5, whose rounding goes to even.
    // 9007199254740993.0 is 2^53+1, which a double cannot hold, so it becomes 2^53. They also
    // include the smallest subnormal 5e-324 and a literal %% around a conversion.
    for (const Row& row : rows) {
        char expected[512];
        // The expected text is whatever this platform's snprintf prints, not a fixed string.
        std::snprintf(expected, sizeof expected, row.format, row.value);
        CString text;
        text.Format(row.format, row.value);
        EXPECT_STREQ(text, expected) << row.format << " of " << row.value;
    }
    // The display lines over many magnitudes, as byte counts times 2^-20 and times 0.001.
    std::mt19937_64 random(20111114);
    std::uniform_real_distribution<double> exponent(0.0, 15.0);
    for (int i = 0; i < 20000; ++i) {
        // Exponents uniform in 0 to 15 spread the byte counts from 1 to about 10^15, floored to
        // whole bytes.
        const double bytes = std::floor(std::pow(10.0, exponent(random)));
        const double mib = bytes * 0.00000095367431640625;
        char expected[256];
        std::snprintf(expected, sizeof expected, "%.1f MB (R:%.2f S:%.2f - tod:%.2f)", mib, mib, mib * 0.5,
                      mib);
        CString text;
        text.Format("%.1f MB (R:%.2f S:%.2f - tod:%.2f)", mib, mib, mib * 0.5, mib);
        // ASSERT stops at the first mismatch so 20000 iterations cannot flood the output.
        ASSERT_STREQ(text, expected) << bytes;
        std::snprintf(expected, sizeof expected, "%.3f / %.3f (%.2f / %.2f)", bytes * 0.001, bytes * 0.001,
                      mib / 7, mib / 3);
        text.Format("%.3f / %.3f (%.2f / %.2f)", bytes * 0.001, bytes * 0.001, mib / 7, mib / 3);
        ASSERT_STREQ(text, expected) << bytes;
    }
}

TEST(CString, FormatMayTakeTheStringsOwnText) {
    CString text("darvik.2011-01-14.txt");
    // Format gets a pointer into the buffer it is about to overwrite. The result shows that the
    // argument was read before the old text was replaced.
    text.Format("%s.orig.%d", text.GetString(), 2);
    EXPECT_STREQ(text, "darvik.2011-01-14.txt.orig.2");
    text = "12";
    text.Format("%s %.1f", text.GetString(), 0.25);
    // 0.25 is an exact tie, and %.1f rounds it to even, giving "0.2".
    EXPECT_STREQ(text, "12 0.2");
}

TEST(CString, ComparesWithAndWithoutCase) {
    EXPECT_EQ(CString("PC7").CompareNoCase("pc7"), 0);
    EXPECT_NE(CString("PC7").Compare("pc7"), 0);
    EXPECT_LT(CString("a").CompareNoCase("B"), 0);
    EXPECT_GT(CString("b").Compare("a"), 0);
    EXPECT_EQ(CString("") == "", true);
}

TEST(CString, SearchesAndSlicesWithClamping) {
    CString path("C:\\Tools\\netlog.exe");
    // In "C:\Tools\netlog.exe" the backslashes sit at 2 and 8 and the dot at 15. A character that
    // is absent, or a start past the end, gives -1 rather than throwing.
    EXPECT_EQ(path.ReverseFind('\\'), 8);
    EXPECT_EQ(path.ReverseFind('.'), 15);
    EXPECT_EQ(path.ReverseFind('/'), -1);
    EXPECT_EQ(path.Find('\\'), 2);
    EXPECT_EQ(path.Find("net"), 9);
    EXPECT_EQ(path.Find('x', 99), -1);

    EXPECT_STREQ(path.Mid(9, 6), "netlog");
    EXPECT_STREQ(path.Mid(9, 100), "netlog.exe");
    EXPECT_STREQ(path.Mid(100), "");
    // A negative start is taken as 0 and a negative count gives an empty string. Counts past the
    // end stop at the end, so Right(99) is the whole string.
    EXPECT_STREQ(path.Mid(-4, 2), "C:");
    EXPECT_STREQ(path.Mid(3, -1), "");
    EXPECT_STREQ(path.Left(2), "C:");
    EXPECT_STREQ(path.Right(3), "exe");
    EXPECT_STREQ(path.Right(99), path);
}

TEST(CString, GetAtOutOfRangeIsAnInvalidArgument) {
    CString text("ab");
    EXPECT_EQ(text.GetAt(1), 'b');
    EXPECT_THROW(text.GetAt(2), CInvalidArgException);
    // A negative index throws just as one past the end does.
    EXPECT_THROW(text.GetAt(-1), CInvalidArgException);
}
