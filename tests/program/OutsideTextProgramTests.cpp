// The real program without a terminal, as a service manager starts it, with outside text that
// holds control characters: interface names from the kernel (in a network namespace of the
// test's own) and words of the profile. What it says on standard error, for the journal, is
// whole and printable.

#include "tests/program/Program.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

using namespace darvik::test;

namespace {

struct Row {
    const char* name;
    const char* profile; // what follows [Init]
    const char* said;    // a line of standard error, whole
};

// The lines of `text` that hold a control character other than their line break.
std::string ControlledLines(const std::string& text) {
    std::string found, line;
    bool controlled = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        line += ch;
        if (ch == '\n') {
            if (controlled)
                found += line;
            line.clear();
            controlled = false;
        } else if (c < 0x20 || c == 0x7f) {
            controlled = true;
        }
    }
    return found + (controlled ? line : "");
}

class OutsideTextProgramTest : public ::testing::TestWithParam<Row> {};

} // namespace

TEST_P(OutsideTextProgramTest, StandardErrorIsPrintable) {
    DARVIK_REQUIRE(RootMissing());
    const Row& row = GetParam();
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    ASSERT_GE(rig.AddLink("ppp0"), 0) << rig.Error();
    ASSERT_GE(rig.AddLink("\x1b[2Jx"), 0) << rig.Error();
    CTempDir dir;
    mkdir((dir.Path() + "/config").c_str(), 0700);
    WriteText(dir.Path() + "/config/darvik.ini", std::string("[Init]\r\n") + row.profile);

    CProgram program(DARVIK_PROGRAM, dir.Path(), ServiceEnvironment(dir.Path()));
    const std::string said = std::string("darvik: ") + row.said + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (program.Errors().find(said) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    program.Signal(SIGTERM);
    ASSERT_EQ(program.Wait(10), 0) << program.Errors();
    const std::string errors = program.Errors();
    EXPECT_NE(errors.find(said), std::string::npos) << testing::PrintToString(errors);
    EXPECT_EQ(ControlledLines(errors), "");
}

INSTANTIATE_TEST_SUITE_P(
    Program, OutsideTextProgramTest,
    ::testing::Values(
        Row{"CountedNames", "Links=point-to-point \x1b]2;PWN\a\r\n",
            "counting: ?[2Jx, ppp0; no link yet for: ?]2;PWN?"},
        Row{"MalformedLinks", "Links=ppp0 ab/\x1b]2;PWN\a\r\n",
            "Links in section [Init] of darvik.ini: not understood: \"ab/?]2;PWN?\" (a word is "
            "point-to-point, "
            "metered or an interface name pattern of 1 to 15 characters without /, : or blanks, each may "
            "follow !); counting every point-to-point link instead"},
        Row{"MalformedLimit", "Limit=\x1b[2J\x1b]2;PWN\a\r\n",
            "Limit \"?[2J?]2;PWN?\" is not a volume such as 10 GB, 1.5 TiB or 500 (MiB): no plan is counted"},
        Row{"MalformedWarn", "Limit=10 GB\r\nWarn=\x1b]2;PWN\a\r\n",
            "Warn \"?]2;PWN?\" is not a percentage from 1 to 100: the first warning stays at 80 %"}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
