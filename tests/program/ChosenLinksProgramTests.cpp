// The real program with a Links key in its profile, in a namespace of its own with a dial-up
// link (tun) and a modem (tap): what today's file holds and what standard error says.

#include "tests/program/Program.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

struct Row {
    const char* name;
    const char* links; // the key's value; null: no key
    const char* today; // today's file after the run
    const char* said;  // a line standard error holds, or empty
    bool lineless;     // standard error says nothing of the links
};

class ChosenLinksProgramTest : public ::testing::TestWithParam<Row> {};

} // namespace

TEST_P(ChosenLinksProgramTest, CountsTheChosenLinks) {
    DARVIK_REQUIRE(RootMissing());
    const Row& row = GetParam();
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int ppp = rig.AddLink("ppp0");
    const int modem = rig.AddTap("wwan0");
    ASSERT_TRUE(ppp >= 0 && modem >= 0) << rig.Error();
    // Before the program: the dial-up link counts it whole, the modem not.
    ASSERT_TRUE(rig.Receive(ppp, 1000) && rig.Send(ppp, 100)) << rig.Error();
    ASSERT_TRUE(rig.Receive(modem, 50000) && rig.Send(modem, 5000)) << rig.Error();
    CTempDir dir;
    mkdir((dir.Path() + "/config").c_str(), 0700);
    WriteText(dir.Path() + "/config/darvik.ini",
              std::string("[Init]\r\nFirstDay=1\r\n") +
                  (row.links ? std::string("Links=") + row.links + "\r\n" : ""));

    const ino_t profile = ProfileInode(dir.Path());
    CProgram program(DARVIK_PROGRAM, dir.Path(), ServiceEnvironment(dir.Path()));
    // A "counting:" line comes after the collection pass that took the chosen modem's start.
    ASSERT_TRUE(WaitFor(
        [&] {
            return ProfileInode(dir.Path()) != profile &&
                   (*row.said == '\0' || program.Errors().find(row.said) != std::string::npos);
        },
        10s))
        << program.Errors();
    ASSERT_TRUE(rig.Receive(ppp, 2000) && rig.Send(ppp, 200)) << rig.Error();
    ASSERT_TRUE(rig.Receive(modem, 30000) && rig.Send(modem, 3000)) << rig.Error();
    SleepOverCollectionPass();
    program.Signal(SIGTERM);
    ASSERT_EQ(program.Wait(10), 0) << program.Errors();
    EXPECT_EQ(Counts(ReadText(dir.Path() + "/darvik." + TodayText() + ".txt")), row.today);
    const std::string errors = program.Errors();
    if (*row.said != '\0') {
        EXPECT_NE(errors.find(row.said), std::string::npos) << errors;
    }
    if (row.lineless) {
        EXPECT_EQ(errors.find("counting:"), std::string::npos) << errors;
    }
    EXPECT_NE(ReadText(dir.Path() + "/config/darvik.ini").find(row.links ? row.links : "FirstDay=1"),
              std::string::npos)
        << "the key is never written back";
}

INSTANTIATE_TEST_SUITE_P(
    Links, ChosenLinksProgramTest,
    ::testing::Values(
        Row{"NoKey", nullptr, "3000\r\n300\r\n", "", true},
        Row{"Modem", "point-to-point wwan*", "33000\r\n3300\r\n", "counting: ppp0, wwan0\n", false},
        Row{"ModemOnly", "wwan0", "30000\r\n3000\r\n", "counting: wwan0\n", false},
        Row{"Typo", "wwan0 meterd", "30000\r\n3000\r\n", "counting: wwan0; no link yet for: meterd\n", false},
        Row{"Malformed", "wwan0 /dev/ttyUSB0", "3000\r\n300\r\n", "not understood: \"/dev/ttyUSB0\"", true}),
    [](const auto& info) { return std::string(info.param.name); });
