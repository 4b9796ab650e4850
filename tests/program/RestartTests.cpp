// A restart of the real program while its link stays up, after a crash (kill -9) or after a
// clock that ran a day ahead was set right: every byte the kernel counted on the link is in the
// day files exactly once.

#include "tests/program/Program.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

// Runs without display or terminal: it counts, saves every 30 s and ends on SIGTERM. Returns
// once it has started.
std::unique_ptr<CProgram> StartProgram(const CTempDir& dir) {
    const ino_t before = ProfileInode(dir.Path());
    auto program = std::make_unique<CProgram>(DARVIK_PROGRAM, dir.Path(), ServiceEnvironment(dir.Path()));
    EXPECT_TRUE(WaitFor([&] { return ProfileInode(dir.Path()) != before; }, 10s))
        << "the program did not start: " << program->Errors();
    return program;
}

std::string TodayFile(const CTempDir& dir) {
    return dir.Path() + "/darvik." + TodayText() + ".txt";
}

struct Row {
    const char* what;
    bool recreate;
};

class ProgramRestartTest : public ::testing::TestWithParam<Row> {};

} // namespace

TEST_P(ProgramRestartTest, KillAndRestartCountsEveryByteOnce) {
    DARVIK_REQUIRE(RootMissing());
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dv0");
    ASSERT_GE(link, 0) << rig.Error();
    CTempDir dir;

    auto program = StartProgram(dir);
    ASSERT_TRUE(rig.Receive(link, 100000) && rig.Send(link, 20000));
    // The crash must come after a save: the first one, 30 s after the start.
    EXPECT_TRUE(WaitFor([&] { return Counts(ReadText(TodayFile(dir))) == "100000\r\n20000\r\n"; }, 45s))
        << "no save";
    const std::string saved = ReadText(TodayFile(dir));
    ASSERT_EQ(Counts(saved), "100000\r\n20000\r\n") << saved;
    ASSERT_NE(saved.find("\r\nconnection "), std::string::npos) << saved;

    ASSERT_TRUE(rig.Receive(link, 7000) && rig.Send(link, 300)); // after the save
    SleepOverCollectionPass();
    program->Signal(SIGKILL);
    bool signaled = false;
    program->Wait(5, &signaled);
    ASSERT_TRUE(signaled);

    std::uint64_t expectedReceived = 100000 + 7000, expectedSent = 20000 + 300;
    if (GetParam().recreate) {
        // The old link and what it carried after the save are gone with the program.
        ASSERT_TRUE(rig.RemoveLink(link) && rig.RecreateLink(link));
        expectedReceived -= 7000;
        expectedSent -= 300;
    }
    program = StartProgram(dir);
    ASSERT_TRUE(rig.Receive(link, 5000) && rig.Send(link, 400));
    SleepOverCollectionPass();
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(10), 0) << program->Errors();
    expectedReceived += 5000;
    expectedSent += 400;
    EXPECT_EQ(Counts(ReadText(TodayFile(dir))),
              std::to_string(expectedReceived) + "\r\n" + std::to_string(expectedSent) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Links, ProgramRestartTest,
                         ::testing::Values(Row{"link stays up", false}, Row{"link re-created", true}),
                         [](const auto& info) { return info.param.recreate ? "Recreated" : "StaysUp"; });

// The same directory used from two network namespaces: the first links of both have the same
// ifindex, and the marker of one namespace's save must not match the other's link.
TEST(ProgramNamespaces, AMarkerOfAnotherNamespaceTakesNothingAway) {
    DARVIK_REQUIRE(RootMissing());
    CTempDir dir;
    int firstIfindex = 0;
    {
        CTunRig rig;
        ASSERT_TRUE(rig.Entered()) << rig.Error();
        const int link = rig.AddLink("dv0");
        ASSERT_GE(link, 0) << rig.Error();
        firstIfindex = rig.Ifindex(link);
        auto program = StartProgram(dir);
        ASSERT_TRUE(rig.Receive(link, 400000) && rig.Send(link, 40000));
        SleepOverCollectionPass();
        program->Signal(SIGTERM);
        ASSERT_EQ(program->Wait(10), 0) << program->Errors();
        const std::string saved = ReadText(TodayFile(dir));
        ASSERT_EQ(Counts(saved), "400000\r\n40000\r\n") << saved;
    }
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dv0");
    ASSERT_GE(link, 0) << rig.Error();
    ASSERT_EQ(rig.Ifindex(link), firstIfindex) << "the case needs the same ifindex in both";
    ASSERT_TRUE(rig.Receive(link, 500000) && rig.Send(link, 50000)); // before the start: counted whole
    auto program = StartProgram(dir);
    SleepOverCollectionPass(); // its first pass takes the counts in
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(10), 0) << program->Errors();
    EXPECT_EQ(Counts(ReadText(TodayFile(dir))), "900000\r\n90000\r\n");
}

namespace {

constexpr const char* FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

std::string DayFile(const CTempDir& dir, std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return dir.Path() + "/darvik." + text + ".txt";
}

// The two counts of a day file as numbers; 0/0 for a missing file.
std::pair<std::uint64_t, std::uint64_t> CountsOf(const std::string& path) {
    std::uint64_t received = 0, sent = 0;
    std::istringstream(ReadText(path)) >> received >> sent;
    return {received, sent};
}

// A run of the program with its wall clock `offset` seconds ahead (the tick count unfaked, as
// an NTP correction leaves it): `traffic` is carried while it runs, then SIGTERM saves.
void RunWith(const CTempDir& dir, CTunRig& rig, int link, std::time_t offset, std::uint64_t traffic) {
    std::vector<std::string> environment = ServiceEnvironment(dir.Path());
    if (offset != 0)
        environment.insert(environment.end(),
                           {std::string("LD_PRELOAD=") + FAKETIME,
                            "FAKETIME=+" + std::to_string(offset) + "s", "FAKETIME_DONT_FAKE_MONOTONIC=1"});
    const ino_t profile = ProfileInode(dir.Path());
    CProgram program(DARVIK_PROGRAM, dir.Path(), environment);
    // It writes its profile at start; its first sample then knows the link.
    ASSERT_TRUE(WaitFor([&] { return ProfileInode(dir.Path()) != profile; }, 10s)) << program.Errors();
    SleepOverCollectionPass();
    ASSERT_TRUE(rig.Receive(link, traffic) && rig.Send(link, traffic / 10));
    SleepOverCollectionPass(); // a sample takes the traffic in before the close
    program.Signal(SIGTERM);
    ASSERT_EQ(program.Wait(10), 0) << program.Errors();
}

class ProgramClockAheadTest : public ::testing::TestWithParam<bool> {};

} // namespace

// A run with the clock a day ahead saves tomorrow's file; the clock is set right, and every
// later restart during the same connection goes on from the newest save, today's, however the
// names and times of the files lie: the two files hold every byte once.
TEST_P(ProgramClockAheadTest, RestartsResumeFromTheNewestSave) {
    DARVIK_REQUIRE(RootMissing());
    DARVIK_REQUIRE(access(FAKETIME, R_OK) == 0 ? "" : "libfaketime is not installed");
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dv0");
    ASSERT_GE(link, 0) << rig.Error();
    CTempDir dir;
    const std::time_t now = std::time(nullptr);
    const std::string today = DayFile(dir, now), tomorrow = DayFile(dir, now + 86400);

    RunWith(dir, rig, link, 86400, 100000);
    ASSERT_EQ(CountsOf(tomorrow), std::make_pair(std::uint64_t{100000}, std::uint64_t{10000}))
        << ReadText(tomorrow);
    if (GetParam()) {
        // Tomorrow's file is also the newest by its time.
        const timespec times[2] = {{now + 86400, 0}, {now + 86400, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, tomorrow.c_str(), times, 0), 0);
    }
    std::uint64_t carried = 0;
    for (const std::uint64_t traffic : {7000, 5000, 3000}) {
        SCOPED_TRACE("a restart with the clock set right, carrying " + std::to_string(traffic));
        RunWith(dir, rig, link, 0, traffic);
        carried += traffic;
        EXPECT_EQ(CountsOf(today), std::make_pair(carried, carried / 10)) << ReadText(today);
        std::uint64_t kernelReceived = 0, kernelSent = 0;
        ASSERT_TRUE(CTunRig::KernelCounts(rig.Ifindex(link), kernelReceived, kernelSent));
        EXPECT_EQ(CountsOf(today).first + CountsOf(tomorrow).first, kernelReceived);
        EXPECT_EQ(CountsOf(today).second + CountsOf(tomorrow).second, kernelSent);
    }
}

INSTANTIATE_TEST_SUITE_P(FileTimes, ProgramClockAheadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TouchedTomorrow" : "AsWritten"; });
