// The X server going away under the real program (a session ends, the server crashes): the
// program saves today's counts as a normal close does and exits with the status that says
// the display was lost.

#include "tests/program/Program.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace darvik::test;
using namespace std::chrono_literals;

TEST(ProgramDisplayLoss, AServerThatGoesAwaySavesTodayAndSaysSoInTheStatus) {
    DARVIK_REQUIRE(RootMissing());
    DARVIK_REQUIRE(ToolsMissing({"xdotool"}));
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dv0");
    ASSERT_GE(link, 0) << rig.Error();
    CTempDir dir;
    std::filesystem::create_directories(dir.Path() + "/config");
    const std::string today = dir.Path() + "/darvik." + TodayText() + ".txt";
    WriteText(today, "1000\r\n100\r\n");

    auto x = std::make_unique<Xvfb>(96);
    DARVIK_REQUIRE(x->Error());
    CProgram program(DARVIK_PROGRAM, dir.Path(),
                     {"DISPLAY=" + x->Display(), "XDG_CONFIG_HOME=" + dir.Path() + "/config"});
    ASSERT_TRUE(WaitFor(
        [&] { return !RunOnDisplay(x->Display(), "xdotool search --name '^Darvik$'").output.empty(); }, 10s))
        << "no window: " << program.Errors();
    ASSERT_TRUE(rig.Receive(link, 250000) && rig.Send(link, 25000));
    SleepOverCollectionPass(); // no 30 s save has come yet

    x.reset(); // the server ends
    bool signaled = false;
    EXPECT_EQ(program.Wait(10, &signaled), 74) << program.Errors();
    EXPECT_FALSE(signaled);
    EXPECT_NE(program.Errors().find("the X display was lost"), std::string::npos) << program.Errors();
    EXPECT_EQ(program.Errors().find("X I/O error"), std::string::npos) << program.Errors();
    const std::string saved = ReadText(today);
    EXPECT_EQ(Counts(saved), "251000\r\n25100\r\n") << saved;
    EXPECT_NE(saved.find("\r\nconnection "), std::string::npos) << saved;
}
