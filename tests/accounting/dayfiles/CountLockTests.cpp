/*
 * Checks that CCountLock's Take answers without waiting: one holder per directory, free again once
 * that holder is destroyed, and UNAVAILABLE rather than HELD_ELSEWHERE when the directory is gone.
 */
#include "accounting/dayfiles/CountLock.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using darvik::test::CTempDir;

TEST(CountLock, OneProgramCountsInADirectoryAtATime) {
    CTempDir dir;
    {
        CCountLock first;
        ASSERT_EQ(first.Take(), CCountLock::TAKEN);
        CCountLock second;
        EXPECT_EQ(second.Take(), CCountLock::HELD_ELSEWHERE) << "without waiting for it";
    }
    CCountLock after;
    EXPECT_EQ(after.Take(), CCountLock::TAKEN) << "free again once the first one ended";
}

TEST(CountLock, ADirectoryWithoutRoomForTheLockFileIsNoOtherProgram) {
    CTempDir dir;
    dir.RemoveNow();
    CCountLock lock;
    EXPECT_EQ(lock.Take(), CCountLock::UNAVAILABLE);
}
