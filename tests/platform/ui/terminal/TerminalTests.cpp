// The ncurses backend in a real terminal: the probe program runs in tmux, takes keys and
// signals, and logs what reached its windows.

#include "tests/platform/ui/terminal/TmuxSession.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sstream>

using namespace darvik::test;

namespace {

// One run of the probe in a tmux session of its own, in a fresh directory that keeps its log,
// its exit status and the terminal's modes from before and after it.
class CProbeRun {
public:
    // What the pane does after the probe: end (tmux then shows a blank screen), or keep the
    // shell waiting, so that what the probe wrote after its screen stays in sight.
    enum After { PANE_ENDS, PANE_STAYS };
    // Starts the probe and waits until its dialog shows; `locale` is env's part that sets it,
    // `redirect` goes after the probe's arguments.
    bool Start(const std::string& mode, int width = 80, int height = 24,
               const std::string& locale = "LC_CTYPE=C.UTF-8", const std::string& redirect = "",
               After after = PANE_ENDS) {
        const std::string command = "ulimit -c 0; stty -g > before; env -u DISPLAY -u LC_ALL " + locale +
                                    " " + ShellQuote(TUI_PROBE) + " " + mode + " log " + redirect +
                                    "; echo $? > status; stty -g > after" +
                                    (after == PANE_STAYS ? "; read -r done" : "");
        return !m_dir.Path().empty() && m_tmux.Start(command, width, height) && m_tmux.WaitText("Ticks: ");
    }
    CTmuxSession& Tmux() { return m_tmux; }
    const std::string& Screen() const { return m_tmux.Last(); }

    std::string Log() const { return ReadWholeFile(m_dir.Path() + "/log"); }
    std::string File(const std::string& name) const { return ReadWholeFile(m_dir.Path() + "/" + name); }
    // Waits for `line` in the log.
    bool Logged(const std::string& line) const {
        const auto has = [&](const std::string& log) { return log.find(line + "\n") != std::string::npos; };
        return has(WaitFile(m_dir.Path() + "/log", has));
    }
    // The log after its first line, the pid.
    std::vector<std::string> Events() const {
        std::istringstream lines(Log());
        std::vector<std::string> events;
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line))
            events.push_back(line);
        return events;
    }
    void Signal(int signal) const { kill(std::atoi(Log().substr(4).c_str()), signal); }
    // The probe's exit status, once the shell is through.
    std::string Status() const {
        WaitFile(m_dir.Path() + "/after", [](const std::string& text) { return !text.empty(); });
        return ReadWholeFile(m_dir.Path() + "/status");
    }
    bool ModesRestored() const {
        const std::string before = ReadWholeFile(m_dir.Path() + "/before");
        return !before.empty() && before == ReadWholeFile(m_dir.Path() + "/after");
    }
    // Waits until the ticks line shows another count, with `also` on the screen.
    bool TicksMoveOn(const std::string& also = "") {
        const std::string line = LineWith(m_tmux.Screen(), "Ticks: ");
        return m_tmux.WaitScreen([&](const std::string& screen) {
            const std::string now = LineWith(screen, "Ticks: ");
            return !now.empty() && now != line && screen.find(also) != std::string::npos;
        });
    }

private:
    CTempDir m_dir;
    CTmuxSession m_tmux{m_dir.Path()};
};

class TerminalProbe : public ::testing::Test {
protected:
    void SetUp() override { DARVIK_REQUIRE(TmuxMissing()); }
};

TEST_F(TerminalProbe, DrawsTheCaptionLineWithTheMenuKeyAndUpdatesTheLinesInPlace) {
    CProbeRun probe;
    ASSERT_TRUE(probe.Start("plain"));
    const std::string first = probe.Screen();
    const std::string caption = first.substr(0, first.find('\n'));
    EXPECT_NE(caption.find("Probe"), std::string::npos) << first;
    EXPECT_NE(caption.find("F2 Men\xc3\xbc"), std::string::npos) << first;
    EXPECT_NE(first.find("Z\xc3\xa4hler f\xc3\xbcr Einwahlverkehr"), std::string::npos) << first;
    ASSERT_TRUE(probe.TicksMoveOn()) << probe.Screen();
    // In place: the same row, one ticks line, nothing scrolled.
    const auto rowOf = [](const std::string& screen) {
        const std::string before = screen.substr(0, screen.find("Ticks: "));
        return std::count(before.begin(), before.end(), '\n');
    };
    EXPECT_EQ(rowOf(probe.Screen()), rowOf(first));
    EXPECT_EQ(probe.Screen().find("Ticks: "), probe.Screen().rfind("Ticks: "));
    EXPECT_EQ(probe.Screen().substr(0, probe.Screen().find('\n')), caption);
    probe.Tmux().Keys({"Escape"});
    EXPECT_EQ(probe.Status(), "0\n");
}

// Without a UTF-8 locale the caption, the texts and the menu spell their umlauts in plain
// letters instead of question marks.
TEST_F(TerminalProbe, WithoutAUtf8LocaleTheCaptionTextsAndMenuReadInPlainLetters) {
    for (const char* locale : {"-u LC_CTYPE LANG=C", "-u LC_CTYPE LANG=POSIX"}) {
        SCOPED_TRACE(locale);
        CProbeRun probe;
        CTmuxSession& tmux = probe.Tmux();
        ASSERT_TRUE(probe.Start("plain", 80, 24, locale));
        const std::string caption = probe.Screen().substr(0, probe.Screen().find('\n'));
        EXPECT_NE(caption.find("Probe"), std::string::npos) << probe.Screen();
        EXPECT_NE(caption.find("F2 Menue"), std::string::npos) << probe.Screen();
        EXPECT_NE(probe.Screen().find("Zaehler fuer Einwahlverkehr"), std::string::npos) << probe.Screen();
        EXPECT_EQ(probe.Screen().find('?'), std::string::npos) << probe.Screen();

        tmux.Keys({"F2"});
        ASSERT_TRUE(tmux.WaitText("Minimieren")) << probe.Screen();
        EXPECT_NE(probe.Screen().find("Schliessen"), std::string::npos) << probe.Screen();
        EXPECT_EQ(probe.Screen().find('?'), std::string::npos) << probe.Screen();
        tmux.Keys({"Escape"});
        ASSERT_TRUE(tmux.WaitGone("Minimieren")) << probe.Screen();
        tmux.Keys({"Escape"});
        EXPECT_EQ(probe.Status(), "0\n");
    }
}

TEST_F(TerminalProbe, EnterAndEscapeEndTheDialogAndGiveTheTerminalBack) {
    struct Row {
        const char* key;
        const char* result;
    } rows[] = {{"Enter", "result 1"}, {"Escape", "result 2"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        CProbeRun probe;
        ASSERT_TRUE(probe.Start("plain"));
        probe.Tmux().Keys({row.key});
        EXPECT_EQ(probe.Status(), "0\n");
        EXPECT_EQ(probe.Events(), std::vector<std::string>{row.result});
        EXPECT_TRUE(probe.ModesRestored());
        // The screen is the shell's again.
        EXPECT_TRUE(probe.Tmux().WaitGone("Ticks: ")) << probe.Screen();
    }
}

TEST_F(TerminalProbe, SystemMenuChoosesWithArrowsOrAccessKeysAndEscapeClosesIt) {
    CProbeRun probe;
    CTmuxSession& tmux = probe.Tmux();
    ASSERT_TRUE(probe.Start("plain"));
    tmux.Keys({"F2"});
    ASSERT_TRUE(tmux.WaitText("Minimieren")) << probe.Screen();
    for (const char* entry : {"Schlie\xc3\x9f"
                              "en",
                              "Box zeigen", "Unterdialog..."})
        EXPECT_NE(probe.Screen().find(entry), std::string::npos) << entry << "\n" << probe.Screen();
    EXPECT_EQ(probe.Screen().find("Alt+F4"), std::string::npos) << probe.Screen();

    tmux.Keys({"Escape"});
    ASSERT_TRUE(tmux.WaitGone("Minimieren")) << probe.Screen();
    ASSERT_TRUE(probe.TicksMoveOn());
    EXPECT_TRUE(probe.Events().empty());

    // The first entry is selected as the menu opens; minimising changes nothing here.
    tmux.Keys({"F2", "Enter"});
    ASSERT_TRUE(probe.Logged("syscommand 0xf020"));
    ASSERT_TRUE(tmux.WaitGone("Minimieren"));
    ASSERT_TRUE(probe.TicksMoveOn());

    // Up wraps to the last entry: the owned dialog, over the main one, whose ticks go on.
    tmux.Keys({"F2", "Up", "Enter"});
    ASSERT_TRUE(probe.Logged("syscommand 0x30"));
    ASSERT_TRUE(tmux.WaitText("Innen")) << probe.Screen();
    EXPECT_NE(probe.Screen().find("[ OK ]"), std::string::npos) << probe.Screen();
    EXPECT_TRUE(probe.TicksMoveOn("Innen")) << probe.Screen();
    tmux.Keys({"Enter"});
    ASSERT_TRUE(probe.Logged("owned 1"));
    ASSERT_TRUE(tmux.WaitGone("Innen")) << probe.Screen();

    // Down skips the separator; the box shows both lines of its text.
    tmux.Keys({"F2", "Down", "Down", "Enter"});
    ASSERT_TRUE(probe.Logged("syscommand 0x20"));
    ASSERT_TRUE(tmux.WaitText("Zweite Zeile")) << probe.Screen();
    EXPECT_NE(probe.Screen().find("Hallo"), std::string::npos) << probe.Screen();
    EXPECT_TRUE(probe.TicksMoveOn("Zweite Zeile")) << probe.Screen();
    tmux.Keys({"Escape"});
    ASSERT_TRUE(probe.Logged("box closed"));
    ASSERT_TRUE(tmux.WaitGone("Zweite Zeile")) << probe.Screen();

    // An access key chooses at once; Escape cancels the owned dialog alone.
    tmux.Keys({"F2", "u"});
    ASSERT_TRUE(tmux.WaitText("Innen")) << probe.Screen();
    tmux.Keys({"Escape"});
    ASSERT_TRUE(probe.Logged("owned 2"));
    ASSERT_TRUE(tmux.WaitGone("Innen")) << probe.Screen();

    tmux.Keys({"F2", "Down", "Enter"});
    EXPECT_EQ(probe.Status(), "0\n");
    EXPECT_EQ(probe.Events(),
              (std::vector<std::string>{"syscommand 0xf020", "syscommand 0x30", "owned 1", "syscommand 0x20",
                                        "box closed", "syscommand 0x30", "owned cancel", "owned 2",
                                        "syscommand 0xf060", "result 2"}));
    EXPECT_TRUE(probe.ModesRestored());
}

TEST_F(TerminalProbe, SignalsCloseTheBoxAndTheOwnedDialogThenTheMainDialog) {
    struct Row {
        const char* what;
        int signal; // 0: Ctrl+C typed in the terminal
    } rows[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"Ctrl+C", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CProbeRun probe;
        ASSERT_TRUE(probe.Start("stacked"));
        ASSERT_TRUE(probe.Tmux().WaitText("Box \xc3\xbc"
                                          "ber dem Unterdialog"))
            << probe.Screen();
        EXPECT_NE(probe.Screen().find("Innen"), std::string::npos) << probe.Screen();
        if (row.signal != 0)
            probe.Signal(row.signal);
        else
            probe.Tmux().Keys({"C-c"});
        EXPECT_EQ(probe.Status(), "0\n");
        EXPECT_EQ(probe.Events(), (std::vector<std::string>{"box closed", "owned cancel", "owned 2",
                                                            "syscommand 0xf060", "result 2"}));
        EXPECT_TRUE(probe.ModesRestored());
    }
}

TEST_F(TerminalProbe, WatchesAreServedWhileABoxIsOpen) {
    CProbeRun probe;
    ASSERT_TRUE(probe.Start("watch"));
    ASSERT_TRUE(probe.Tmux().WaitText("Watch")) << probe.Screen();
    EXPECT_TRUE(probe.Logged("watch deadline in box")) << probe.Log();
    probe.Tmux().Keys({"Enter"});
    EXPECT_TRUE(probe.Logged("box closed")) << probe.Log();
    probe.Tmux().Keys({"Escape"});
    EXPECT_EQ(probe.Status(), "0\n");
    EXPECT_EQ(probe.Events(), (std::vector<std::string>{"watch POLLIN in box", "watch deadline in box",
                                                        "box closed", "result 2"}));
}

TEST_F(TerminalProbe, ExceptionsAndCrashesGiveTheTerminalBack) {
    struct Row {
        const char* mode;
        int signal; // sent once the dialog shows; 0 for none
        const char* status;
    } rows[] = {{"throw", 0, "3\n"}, {"abort", 0, "134\n"}, {"plain", SIGQUIT, "131\n"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        CProbeRun probe;
        ASSERT_TRUE(probe.Start(row.mode));
        if (row.signal != 0)
            probe.Signal(row.signal);
        EXPECT_EQ(probe.Status(), row.status);
        EXPECT_TRUE(probe.ModesRestored());
        EXPECT_TRUE(probe.Tmux().WaitGone("Ticks: ")) << probe.Screen();
    }
}

TEST_F(TerminalProbe, ResizingRedrawsAtTheNewSize) {
    CProbeRun probe;
    CTmuxSession& tmux = probe.Tmux();
    ASSERT_TRUE(probe.Start("plain"));
    const std::string full = "Z\xc3\xa4hler f\xc3\xbcr Einwahlverkehr";
    // Drawn at the small size the frame closes at its right edge, within the 12 columns.
    const std::string border = "\xe2\x94\x82";
    ASSERT_TRUE(tmux.Resize(12, 8));
    ASSERT_TRUE(tmux.WaitScreen([&](const std::string& screen) {
        const std::string ticks = LineWith(screen, "Ticks: ");
        return screen.find("Probe") != std::string::npos && ticks.size() > border.size() &&
               ticks.compare(ticks.size() - border.size(), border.size(), border) == 0 &&
               screen.find(full) == std::string::npos;
    })) << probe.Screen();
    EXPECT_EQ(probe.Screen().find("F2"), std::string::npos) << "no room for the menu key\n" << probe.Screen();
    // Back at the full size every cell is drawn again, the unchanged ones too.
    ASSERT_TRUE(tmux.Resize(80, 24));
    EXPECT_TRUE(tmux.WaitScreen([&](const std::string& screen) {
        return screen.find(full) != std::string::npos && screen.find("F2 Men\xc3\xbc") != std::string::npos;
    })) << probe.Screen();
    tmux.Keys({"Escape"});
    EXPECT_EQ(probe.Status(), "0\n");
}

} // namespace

TEST_F(TerminalProbe, StatusLinesStandOnTheLastRowAndNoneIsWrittenBeneathTheScreen) {
    struct Row {
        const char* redirect;
        const char* errors; // the file standard error went to, after the probe: empty for none
    } rows[] = {
        {"", ""},
        {"2> errors", "probe: status 1\nprobe: status 2\nprobe: closing\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(*row.redirect ? row.redirect : "standard error on the terminal");
        CProbeRun probe;
        ASSERT_TRUE(probe.Start("status", 80, 24, "LC_CTYPE=C.UTF-8", row.redirect, CProbeRun::PANE_STAYS));
        ASSERT_TRUE(probe.Logged("status 2"));
        ASSERT_TRUE(probe.Tmux().WaitScreen([](const std::string& screen) {
            return screen.size() > 16 && screen.compare(screen.size() - 16, 16, "probe: status 2\n") == 0;
        })) << probe.Screen();
        const std::string screen = probe.Screen();
        EXPECT_EQ(screen.find("probe:"), screen.rfind("probe:")) << "on the last row alone\n" << screen;
        EXPECT_NE(LineWith(screen, "Ticks: ").find("Ticks: "), std::string::npos) << screen;
        EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 24) << screen;
        probe.Tmux().Keys({"Escape"});
        EXPECT_EQ(probe.Status(), "0\n");
        if (*row.errors == '\0') {
            // The line the screen never showed comes after it; those it showed do not again.
            ASSERT_TRUE(probe.Tmux().WaitText("probe: closing")) << probe.Screen();
            EXPECT_EQ(probe.Screen().find("probe: status"), std::string::npos) << probe.Screen();
        } else {
            EXPECT_EQ(probe.File("errors"), row.errors);
            EXPECT_TRUE(probe.Tmux().WaitGone("probe:")) << probe.Screen();
        }
    }
}
