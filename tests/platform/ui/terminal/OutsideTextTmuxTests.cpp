// Names from outside on the program's terminal: in a network namespace of the test's own, a
// tun link whose name holds the sequence that wipes a screen, a plain one, and a Links word
// that would retitle the terminal. The line that says what is counted is the screen's last
// row, printable, and nothing is written to the terminal beneath the screen.

#include "tests/platform/ui/terminal/TmuxSession.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

using namespace darvik::test;

namespace {

constexpr int ROWS = 24;
const std::string WIPING_NAME = "\x1b[2Jx";    // clears the screen where it is written raw
const std::string TITLE_WORD = "\x1b]2;PWN\a"; // retitles the terminal where it is written raw

std::vector<std::string> Lines(const std::string& screen) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What keeps `screen` from being whole: the main window's caption and its two lines on top,
// then its frame, blank rows, and `status` alone on the last row; empty when it is whole.
std::string Flaws(const std::string& screen, const std::string& status) {
    const std::vector<std::string> lines = Lines(screen);
    if (lines.size() != ROWS)
        return std::to_string(lines.size()) + " rows";
    if (lines[0].find("Darvik") == std::string::npos || lines[0].find("F2 Men\xc3\xbc") == std::string::npos)
        return "no caption on the first row";
    if (lines[1].find(" MB (R:") == std::string::npos || lines[2].find(" / ") == std::string::npos)
        return "the counts are not the second and third rows";
    if (lines[3].find("Darvik") != std::string::npos || lines[3].find("MB") != std::string::npos ||
        lines[3].empty())
        return "no frame below the counts";
    for (int row = 4; row < ROWS - 1; ++row)
        if (!lines[static_cast<std::size_t>(row)].empty())
            return "row " + std::to_string(row) + " is not blank";
    if (lines[ROWS - 1] != status)
        return "the last row is not the status line";
    return {};
}

class OutsideText : public ::testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(RootMissing());
        DARVIK_REQUIRE(TmuxMissing());
        ASSERT_FALSE(dir.Path().empty());
        rig.emplace();
        ASSERT_TRUE(rig->Entered()) << rig->Error();
        plain = rig->AddLink("ppp-darvik");
        ASSERT_GE(plain, 0) << rig->Error();
        ASSERT_GE(rig->AddLink(WIPING_NAME), 0) << rig->Error();
        std::filesystem::create_directory(dir.Path() + "/config");
        std::ofstream(dir.Path() + "/config/darvik.ini")
            << "[Init]\nLinks=point-to-point " << TITLE_WORD << "\n";
    }
    void TearDown() override {
        tmux.reset(); // the server leaves the namespace before the rig deletes it
        rig.reset();
    }

    CTempDir dir;
    std::optional<CTunRig> rig;
    int plain = -1;
    std::optional<CTmuxSession> tmux;
};

TEST_F(OutsideText, TheLineIsTheScreensLastRowAndTheScreenStaysWhole) {
    // The tmux server starts from this thread, inside the namespace: the program runs there.
    // The shell waits for a key, so that the pane's title is read before the program runs.
    tmux.emplace(dir.Path());
    const std::string command = "read -r go; env -u DISPLAY -u LC_ALL LC_CTYPE=C.UTF-8 XDG_CONFIG_HOME=" +
                                ShellQuote(dir.Path() + "/config") + " " + ShellQuote(DARVIK_PROGRAM) +
                                "; echo $? > status";
    ASSERT_TRUE(tmux->Start(command, 80, ROWS));
    const std::string title = tmux->PaneTitle();
    ASSERT_FALSE(title.empty());
    tmux->Keys({"Enter"});

    const std::string first = "darvik: counting: ?[2Jx, ppp-darvik; no link yet for: ?]2;PWN?";
    ASSERT_TRUE(tmux->WaitScreen([&](const std::string& screen) {
        return screen.find("0.000 / 0.000") != std::string::npos && screen.find(first) != std::string::npos;
    })) << tmux->Last();
    EXPECT_EQ(Flaws(tmux->Last(), first), "") << tmux->Last();
    EXPECT_EQ(tmux->PaneTitle(), title);

    // Counts and a further link: the line follows it, in its row.
    ASSERT_TRUE(rig->Receive(plain, 3000000) && rig->Send(plain, 1000000)) << rig->Error();
    ASSERT_GE(rig->AddLink("ppp-more"), 0) << rig->Error();
    const std::string second = "darvik: counting: ?[2Jx, ppp-darvik, ppp-more; no link yet for: ?]2;PWN?";
    ASSERT_TRUE(tmux->WaitScreen([&](const std::string& screen) {
        return screen.find("3000.000 / 1000.000") != std::string::npos &&
               screen.find(second) != std::string::npos;
    })) << tmux->Last();
    EXPECT_EQ(Flaws(tmux->Last(), second), "") << tmux->Last();
    EXPECT_EQ(tmux->PaneTitle(), title);

    // The history window names the links printable too, above the status line.
    tmux->Keys({"F2"});
    ASSERT_TRUE(tmux->WaitText("Verlauf...")) << tmux->Last();
    tmux->Keys({"v"});
    ASSERT_TRUE(tmux->WaitText("Fr\xc3\xbchere Zeitr\xc3\xa4ume")) << tmux->Last();
    const std::vector<std::string> lines = Lines(tmux->Last());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(ROWS)) << tmux->Last();
    EXPECT_EQ(lines[ROWS - 1], second) << tmux->Last();
    int named = 0;
    for (int row = 0; row < ROWS - 1; ++row)
        named += lines[static_cast<std::size_t>(row)].find(second.substr(8)) != std::string::npos;
    EXPECT_EQ(named, 1) << "the history window names the links once\n" << tmux->Last();
    tmux->Keys({"Escape"});
    ASSERT_TRUE(tmux->WaitScreen([&](const std::string& screen) { return Flaws(screen, second).empty(); }))
        << Flaws(tmux->Last(), second) << "\n"
        << tmux->Last();

    tmux->Keys({"Escape"});
    EXPECT_EQ(WaitFile(
                  dir.Path() + "/status", [](const std::string& text) { return !text.empty(); }, 30),
              "0\n");
    EXPECT_EQ(tmux->PaneTitle(), title);
}

} // namespace
