#include "platform/afx/AfxString.h"

#include "platform/afx/AfxException.h"

#include <gtest/gtest.h>

TEST(CString, FormatsLikePrintfAtAnyLength) {
    CString text;
    text.Format("%s:%s:%d", "RAS insgesamt", "Bytes empfangen", -1);
    EXPECT_STREQ(text, "RAS insgesamt:Bytes empfangen:-1");

    std::string longer(1000, 'x');
    text.Format("[%s]", longer.c_str());
    EXPECT_EQ(text.GetLength(), 1002);
    EXPECT_EQ(text.Str(), "[" + longer + "]");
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
    EXPECT_EQ(path.ReverseFind('\\'), 8);
    EXPECT_EQ(path.ReverseFind('.'), 15);
    EXPECT_EQ(path.ReverseFind('/'), -1);
    EXPECT_EQ(path.Find('\\'), 2);
    EXPECT_EQ(path.Find("net"), 9);
    EXPECT_EQ(path.Find('x', 99), -1);

    EXPECT_STREQ(path.Mid(9, 6), "netlog");
    EXPECT_STREQ(path.Mid(9, 100), "netlog.exe");
    EXPECT_STREQ(path.Mid(100), "");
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
    EXPECT_THROW(text.GetAt(-1), CInvalidArgException);
}
