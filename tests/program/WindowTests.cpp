// The real program in its window, under an X server of the test's own, counting the traffic
// of a tun link in a network namespace of the test's own. The window's texts are read back
// from screenshots by OCR: the exact strings are the headless tests' job; here they show that
// the window draws them and that they change.

#include "tests/platform/ui/fltk/ScreenUser.h"
#include "tests/program/Program.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

class ProgramWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(RootMissing());
        DARVIK_REQUIRE(ToolsMissing({"xdotool", "xwd", "convert", "tesseract"}));
        m_x = std::make_unique<Xvfb>(96);
        DARVIK_REQUIRE(m_x->Error());
        m_rig = std::make_unique<CTunRig>();
        ASSERT_TRUE(m_rig->Entered()) << m_rig->Error();
        m_link = m_rig->AddLink("dv0");
        ASSERT_GE(m_link, 0) << m_rig->Error();
        std::filesystem::create_directories(DARVIK_ARTIFACTS);
    }

    std::unique_ptr<CProgram> Start(const std::string& directory) {
        return std::make_unique<CProgram>(
            DARVIK_PROGRAM, directory,
            std::vector<std::string>{"DISPLAY=" + m_x->Display(),
                                     "XDG_CONFIG_HOME=" + m_dir.Path() + "/config"});
    }
    // The id of the first window whose name matches `pattern`, waiting up to 10 s for it.
    std::string WaitForWindow(const std::string& pattern) {
        std::string found;
        WaitFor(
            [&] {
                return !(found = Run("xdotool search --name '" + pattern + "' | head -n 1").output).empty();
            },
            10s);
        return found.substr(0, found.find('\n'));
    }
    bool WindowGone(const std::string& pattern) {
        return WaitFor([&] { return Run("xdotool search --name '" + pattern + "'").output.empty(); }, 10s);
    }
    // Waits up to 20 s until OCR reads `text` in the window; the last reading.
    std::string WaitForText(const std::string& window, const std::string& name, const std::string& text) {
        std::string read;
        WaitFor([&] { return (read = Read(window, name)).find(text) != std::string::npos; }, 20s);
        return read;
    }
    // The text OCR reads from the window, scaled up; the screenshot stays as `name`.png.
    std::string Read(const std::string& window, const std::string& name) {
        const std::string png = std::string(DARVIK_ARTIFACTS) + "/" + name + ".png";
        const std::string large = std::string(DARVIK_ARTIFACTS) + "/" + name + "-x4.png";
        Run("xwd -id " + window + " -silent | convert xwd:- " + png);
        Run("convert " + png + " -scale 400% " + large);
        return Run("tesseract " + large + " - 2>/dev/null").output;
    }
    // Puts the pointer on the window (without a window manager the focus follows it), then
    // types `keys`.
    void Keys(const std::string& window, const std::string& keys) {
        Run("xdotool mousemove --window " + window + " 30 12 key --delay 150 " + keys);
    }
    CommandResult Run(const std::string& command) { return RunOnDisplay(m_x->Display(), command); }
    std::string TodayFile() const { return m_dir.Path() + "/darvik." + TodayText() + ".txt"; }

    std::unique_ptr<Xvfb> m_x;
    std::unique_ptr<CTunRig> m_rig;
    int m_link = -1;
    CTempDir m_dir;
};

} // namespace

TEST_F(ProgramWindowTest, ShowsLiveTrafficOffersTheAboutBoxAndSavesEveryByte) {
    // Today's file from an earlier run; the program adds what it counts to it.
    WriteText(TodayFile(), "1000\r\n100\r\n");
    WriteText(m_dir.Path() + "/config/darvik.ini", "");
    std::filesystem::create_directories(m_dir.Path() + "/config");
    WriteText(m_dir.Path() + "/config/darvik.ini", "[Init]\nFirstDay=1\n");

    auto program = Start(m_dir.Path());
    const std::string main = WaitForWindow("^Darvik$");
    ASSERT_FALSE(main.empty()) << program->Errors();
    const std::string before = WaitForText(main, "main-before", "tod:");
    EXPECT_NE(before.find("MB (R:"), std::string::npos) << before;
    EXPECT_NE(before.find("tod:"), std::string::npos) << before;

    ASSERT_TRUE(m_rig->Receive(m_link, 3000000) && m_rig->Send(m_link, 400000));
    const std::string after = WaitForText(main, "main", "3000.000");
    EXPECT_NE(after, before) << "the lines follow the traffic";
    EXPECT_NE(after.find("3000.000"), std::string::npos) << after;

    // The system menu on a right click, its last entry the About box, after the history
    // window's; Enter closes the box.
    ScreenUser user(m_x->Display());
    user.RightClick(main, 40, 12);
    ASSERT_FALSE(user.WaitForMenu().empty()) << "no system menu";
    Run("xdotool key --delay 150 Down Down Down Down Return");
    const std::string about = WaitForWindow("^Info");
    ASSERT_FALSE(about.empty()) << "the About box did not open";
    const std::string aboutText = Read(about, "about");
    EXPECT_NE(aboutText.find("Version 1.0"), std::string::npos) << aboutText;
    Keys(about, "Return");
    EXPECT_TRUE(WindowGone("^Info")) << "Enter closes the About box";

    // The 30 s save.
    EXPECT_TRUE(WaitFor([&] { return Counts(ReadText(TodayFile())) == "3001000\r\n400100\r\n"; }, 45s));
    EXPECT_EQ(Counts(ReadText(TodayFile())), "3001000\r\n400100\r\n");

    ASSERT_TRUE(m_rig->Receive(m_link, 5555) && m_rig->Send(m_link, 444));
    SleepOverCollectionPass();
    Keys(main, "Escape");
    EXPECT_TRUE(WindowGone("^Darvik$"));
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_EQ(program->Wait(15), 0) << program->Errors();
    const double stopping = std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
    RecordProperty("seconds_from_close_to_exit", std::to_string(stopping));
    EXPECT_GE(stopping, 1.5) << "the collection thread's stop takes about two seconds";
    EXPECT_EQ(Counts(ReadText(TodayFile())), "3006555\r\n400544\r\n")
        << "the close saved what came after the last save";
}

TEST_F(ProgramWindowTest, UnwritableWorkingDirectoryShowsTheWarningBox) {
    const std::string gone = m_dir.Path() + "/gone";
    std::filesystem::create_directories(gone);
    auto program = Start(gone);
    const std::string main = WaitForWindow("^Darvik$");
    ASSERT_FALSE(main.empty()) << program->Errors();
    std::filesystem::remove_all(gone); // with its lock file: no file can be made in it any more
    std::string box;
    // The box is captioned with the program's name; xdotool matches names without regard to
    // case, so the main window is left out by its id.
    WaitFor(
        [&] {
            box = Run("xdotool search --name '^darvik$' | grep -vx " + main + " | head -n 1").output;
            return !box.empty();
        },
        45s);
    ASSERT_FALSE(box.empty()) << "no box within 45 s";
    box = box.substr(0, box.find('\n'));
    const std::string text = Read(box, "warning");
    EXPECT_NE(text.find("failed to open file " + TodayText()), std::string::npos) << text;
    program->Signal(SIGTERM); // closes the box, then the window
    EXPECT_EQ(program->Wait(15), 0) << program->Errors();
}
