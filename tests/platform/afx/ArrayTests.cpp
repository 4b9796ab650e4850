/*
 * Checks the bounds rules of CArray and CStringArray and how CException copies its message into a
 * caller's buffer. Every out-of-range index throws CInvalidArgException and leaves the elements as
 * they were.
 */
#include "platform/afx/AfxArray.h"

#include <gtest/gtest.h>

TEST(CArray, IndexOutsideTheListIsAnInvalidArgument) {
    CArray<int> list;
    list.Add(7);
    list.Add(8);
    for (int index : {-1, 2, 1000, -1000}) {
        EXPECT_THROW(list.GetAt(index), CInvalidArgException) << index;
        EXPECT_THROW(list[index], CInvalidArgException) << index;
        EXPECT_THROW(list.RemoveAt(index), CInvalidArgException) << index;
    }
    EXPECT_EQ(list[1], 8);
}

TEST(CArray, RemoveAtClosesTheGapInOrder) {
    CStringArray list;
    for (const char* text : {"a", "b", "c", "d"})
        list.Add(text);
    list.RemoveAt(1);
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_STREQ(list[0], "a");
    EXPECT_STREQ(list[1], "c");
    EXPECT_STREQ(list[2], "d");
    // From index 2 of three elements only one remains, so a count of 2 runs past the end and is
    // refused.
    EXPECT_THROW(list.RemoveAt(2, 2), CInvalidArgException);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(CException, GetErrorMessageCopiesAndTerminates) {
    CException error("failed to open file 2011-01-14");
    char buffer[8];
    // An 8-byte buffer holds 7 characters and the terminator, so the message is cut to "failed "
    // with its trailing space.
    EXPECT_TRUE(error.GetErrorMessage(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "failed ");
    EXPECT_FALSE(error.GetErrorMessage(buffer, 0));
    EXPECT_FALSE(CInvalidArgException().GetMessage().IsEmpty());
}
