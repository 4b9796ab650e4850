// A second program started in the directory where one already counts: it says so and ends at
// once with its own status, and the first one's day file stays its own.

#include "accounting/dayfiles/CountLock.h"
#include "tests/program/Program.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

using namespace darvik::test;
using namespace std::chrono_literals;

TEST(ProgramSecondInstance, ASecondStartInTheSameDirectoryEndsWithItsOwnStatus) {
    CTempDir dir;
    const std::string today = dir.Path() + "/darvik." + TodayText() + ".txt";
    WriteText(today, "1700000\r\n170000\r\n");
    const ino_t profile = ProfileInode(dir.Path());
    auto first = std::make_unique<CProgram>(DARVIK_PROGRAM, dir.Path(), ServiceEnvironment(dir.Path()));
    // It has taken the lock when it writes its profile.
    ASSERT_TRUE(WaitFor([&] { return ProfileInode(dir.Path()) != profile; }, 10s)) << first->Errors();
    ASSERT_TRUE(first->Running()) << first->Errors();

    CProgram second(DARVIK_PROGRAM, dir.Path(), ServiceEnvironment(dir.Path()));
    EXPECT_EQ(second.Wait(10), EXIT_ANOTHER_COUNTS);
    EXPECT_NE(second.Errors().find(": another instance counts in this directory\n"), std::string::npos)
        << second.Errors();
    EXPECT_TRUE(first->Running());

    first->Signal(SIGTERM);
    EXPECT_EQ(first->Wait(10), 0) << first->Errors();
    EXPECT_EQ(Counts(ReadText(today)).substr(0, 9), "1700000\r\n") << "the first one's total";
}
