// The real program with a plan whose share today's day file has passed: started as a service
// starts it (no display, no terminal), the warning reaches the desktop through the session
// bus, or without one is a line on standard error; a restart does not warn again. In its
// window without a session bus, the warning is a box.

#include "tests/program/Program.h"
#include "tests/support/NotificationMock.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* WARNING = "80 % of the 10 MB plan used: 8.50 MB, ";

class ProgramPlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(m_dir.Path() + "/darvik." + TodayText() + ".txt", "8500000\r\n0\r\n");
        std::filesystem::create_directories(m_dir.Path() + "/config");
        WriteText(m_dir.Path() + "/config/darvik.ini", "[Init]\nLimit=10 MB\n");
    }
    std::unique_ptr<CProgram> Start(const std::vector<std::string>& more = {}) {
        std::vector<std::string> environment = ServiceEnvironment(m_dir.Path());
        environment.insert(environment.end(), more.begin(), more.end());
        return std::make_unique<CProgram>(DARVIK_PROGRAM, m_dir.Path(), environment);
    }
    void Stop(CProgram& program) {
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(10), 0) << program.Errors();
    }
    // The first day of this month, as the period from the 1st begins.
    std::string WarnedLine() const { return TodayText().substr(0, 8) + "01 10000000 80\r\n"; }

    CTempDir m_dir;
};

} // namespace

TEST_F(ProgramPlanTest, WithoutASessionBusTheWarningIsALineOnStandardError) {
    auto program = Start({"DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_dir.Path() + "/no-bus"});
    ASSERT_TRUE(WaitFor([&] { return program->Errors().find(WARNING) != std::string::npos; }, 10s))
        << program->Errors();
    const std::string errors = program->Errors();
    const std::size_t at = errors.find(std::string("darvik: ") + WARNING);
    ASSERT_NE(at, std::string::npos) << errors;
    const std::string line = errors.substr(at, errors.find('\n', at) - at);
    EXPECT_NE(line.find(" left, "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 9), " MB a day") << line;
    EXPECT_EQ(ReadText(m_dir.Path() + "/darvik.warnings"), WarnedLine());
    Stop(*program);
    EXPECT_EQ(Occurrences(program->Errors(), WARNING), 1u) << program->Errors();

    auto again = Start({"DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_dir.Path() + "/no-bus"});
    // Nothing shows that a warning will not come; it would within a second of the start.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Stop(*again);
    EXPECT_EQ(Occurrences(again->Errors(), WARNING), 0u) << again->Errors();
}

TEST_F(ProgramPlanTest, WithANotificationServiceTheDesktopHasTheWarning) {
    DARVIK_REQUIRE(PrivateBusMissing());
    CPrivateBus bus(CPrivateBus::SESSION_BUS);
    ASSERT_EQ(bus.Start(), "");
    CNotificationMock daemon(bus);
    ASSERT_EQ(daemon.Start(), "");
    auto program = Start();
    ASSERT_TRUE(WaitFor([&] { return !daemon.Calls().empty(); }, 10s)) << program->Errors();
    const auto calls = daemon.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body.substr(0, std::string(WARNING).size()), WARNING) << calls[0].body;
    EXPECT_EQ(calls[0].appName, "Darvik");
    Stop(*program);
    EXPECT_EQ(Occurrences(program->Errors(), WARNING), 0u) << program->Errors();
    EXPECT_EQ(ReadText(m_dir.Path() + "/darvik.warnings"), WarnedLine());
}

TEST_F(ProgramPlanTest, InItsWindowWithoutASessionBusTheWarningIsABox) {
    DARVIK_REQUIRE(ToolsMissing({"xdotool", "xwd", "convert", "tesseract"}));
    Xvfb x(96);
    DARVIK_REQUIRE(x.Error());
    const auto run = [&](const std::string& command) { return RunOnDisplay(x.Display(), command); };
    auto program = std::make_unique<CProgram>(
        DARVIK_PROGRAM, m_dir.Path(),
        std::vector<std::string>{"DISPLAY=" + x.Display(), "XDG_CONFIG_HOME=" + m_dir.Path() + "/config",
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_dir.Path() + "/no-bus"});
    std::string main, box;
    ASSERT_TRUE(WaitFor(
        [&] {
            main = run("xdotool search --name '^Darvik$' | head -n 1").output;
            return !main.empty();
        },
        10s))
        << program->Errors();
    main = main.substr(0, main.find('\n'));
    // The box is captioned with the program's name; xdotool matches names without regard to
    // case, so the main window is left out by its id.
    ASSERT_TRUE(WaitFor(
        [&] {
            box = run("xdotool search --name '^darvik$' | grep -vx " + main + " | head -n 1").output;
            return !box.empty();
        },
        10s))
        << program->Errors();
    box = box.substr(0, box.find('\n'));
    std::filesystem::create_directories(DARVIK_ARTIFACTS);
    const std::string png = std::string(DARVIK_ARTIFACTS) + "/plan-warning.png";
    run("xwd -id " + box + " -silent | convert xwd:- -scale 400% " + png);
    const std::string text = run("tesseract " + png + " - 2>/dev/null").output;
    EXPECT_NE(text.find("of the 10 MB plan used"), std::string::npos) << text;
    EXPECT_EQ(program->Errors().find(WARNING), std::string::npos) << "a box, not a line";
    program->Signal(SIGTERM); // closes the box, then the window
    EXPECT_EQ(program->Wait(15), 0) << program->Errors();
}
