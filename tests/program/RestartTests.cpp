// A restart of the real program while its link stays up, after a crash (kill -9): every byte
// the kernel counted on the link is in today's day file exactly once.

#include "tests/program/Program.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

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
