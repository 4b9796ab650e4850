// The FLTK backend on a real X server (Xvfb at 120 dpi), worked from a second thread the way a
// person would (xdotool, and a window manager for the close box) and looked at with xwininfo
// and xprop. Steps wait for what they need to see; a step that waits in vain fails after 20 s.

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxGdi.h"
#include "platform/afx/AfxMsgBox.h"
#include "platform/afx/AfxResource.h"
#include "platform/afx/WatchList.h"
#include "platform/ui/fltk/FltkBackend.h"
#include "platform/ui/fltk/FltkX11.h"
#include "platform/ui/fltk/SystemMenuEntry.h"
#include "tests/platform/ui/fltk/ScreenUser.h"
#include "tests/platform/ui/fltk/TestDialog.h"
#include "tests/support/Requirements.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace darvik::test;

namespace {

// The resolution Xvfb is started with; PxX, PxY and the 13-pixel font check depend on it.
constexpr int SCREEN_DPI = 120;
// Colours looked for in screenshots of message boxes, to tell that the warning sign and the stop
// sign are drawn.
constexpr unsigned int WARNING_YELLOW = 0xFAC81E;
constexpr unsigned int STOP_RED = 0xD21E1E;
// A non-ASCII name, so message box titles go through the UTF-8 handling. The literal is split
// because a \x escape takes every following hex digit, and the next letter is one; the other
// non-ASCII literals below are split for the same reason.
const std::string APP_NAME = "Pr\xc3\xbc"
                             "fung";

// One Xvfb serves the whole test program: the function-local static starts it on the first call,
// and every test shares it.
const Xvfb& Server() {
    static const Xvfb server(SCREEN_DPI);
    return server;
}

class FltkBackendTest : public testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(Server().Error());
        DARVIK_REQUIRE(ToolsMissing({"xdotool", "xdo", "xprop", "xwininfo", "evilwm"}));
        // DISPLAY must point at the server before CreateFltkBackend runs, since without a display
        // it returns no backend.
        setenv("DISPLAY", Server().Display().c_str(), 1);
        AfxSetAppName(APP_NAME.c_str());
        AfxRegisterDialogTemplate(TEMPLATE);
        AfxRegisterDialogTemplate(NESTED_TEMPLATE);
        TestIcon(); // registers the icon of the template's icon control before a window needs it
        // Created fresh for each test; TearDown destroys it, which matters because
        // OneBackendLivesAtATime shows a second backend cannot exist beside it.
        m_backend = CreateFltkBackend();
        ASSERT_NE(m_backend, nullptr) << "no backend on " << Server().Display();
        SetWindowBackend(m_backend.get());
    }
    void TearDown() override {
        // The main window is cleared before the backend goes, since tests set it to a dialog that
        // lives only for that test.
        AfxSetMainWnd(nullptr);
        m_backend.reset();
    }

    // m_backend always comes from CreateFltkBackend, so the downcast holds.
    CFltkBackend& Backend() { return static_cast<CFltkBackend&>(*m_backend); }
    // Dialog units of the test dialogs to pixels on this screen.
    int PxX(int du) {
        return static_cast<int>(
            std::lround(du * Backend().DialogFontMetrics(8, SCREEN_DPI).averageWidth / 4));
    }
    int PxY(int du) {
        return static_cast<int>(std::lround(du * Backend().DialogFontMetrics(8, SCREEN_DPI).height / 8.0));
    }

    // Runs the dialog's modal loop while `steps` work the screen from another thread. A dialog
    // still open once they are done is ended with SIGTERM, failing the test, so none hangs.
    INT_PTR RunWithUser(CDialog& dialog, const std::function<void()>& steps) {
        // `ended` tells the person thread that DoModal has returned; until then it waits after its
        // steps, within WaitUntil's time limit.
        std::atomic<bool> ended{false};
        std::thread person([&] {
            steps();
            if (!WaitUntil([&] { return ended.load(); })) {
                ADD_FAILURE() << "the dialog was still open when the user was done";
                // SIGTERM ends whatever is open and then the main dialog with cancel (see
                // CloseSignalEndsWhatIsOpenThenTheMainDialog), so DoModal returns and the test
                // fails instead of hanging.
                kill(getpid(), SIGTERM);
            }
        });
        // The modal loop runs on the test thread while the steps drive the screen from `person`.
        const INT_PTR result = dialog.DoModal();
        ended = true;
        // The steps capture the dialog and the test's locals by reference, so the thread is joined
        // before any of them go.
        person.join();
        return result;
    }

    // Drives the server with xdotool, xprop and xwininfo from the person thread.
    ScreenUser user{Server().Display()};

private:
    std::unique_ptr<IWindowBackend> m_backend;
};

} // namespace

// Characters inside Latin-1 become their one byte. A character outside it becomes one '?' whatever
// its byte count, and a lead byte without its continuation becomes one '?' while the byte after it
// is kept. In the overlong row, each of the two bytes becomes its own '?'.
TEST(FltkTitles, Latin1FromUtf8KeepsLatin1AndMarksTheRest) {
    struct Row {
        const char* utf8;
        const char* latin1;
    } rows[] = {
        {"Darvik", "Darvik"},
        {"Info \xc3\xbc"
         "ber Darvik",
         "Info \xfc"
         "ber Darvik"},
        {"Schlie\xc3\x9f"
         "en",
         "Schlie\xdf"
         "en"},
        {"5 \xe2\x82\xac", "5 ?"},       // the euro sign is not Latin-1
        {"\xf0\x9f\x93\xb6 an", "? an"}, // four bytes, one character
        {"kaputt \xc3", "kaputt ?"},     // cut off
        {"\xc3(", "?("},                 // no continuation byte
        {"\xc0\xaf", "??"},              // overlong
    };
    for (const Row& row : rows)
        EXPECT_EQ(Latin1FromUtf8(row.utf8), row.latin1) << row.utf8;
}

// The separators after the standard entries give the close entry a single divider. The separator
// after "&Info" gives none because nothing follows it, and a leading separator disappears. The
// close entry's label and its "Alt+F4" come back as separate fields, while "&Info" keeps its
// ampersand in the label.
TEST(FltkSystemMenu, EntriesTurnSeparatorsIntoDividersAndSplitTheAccelerator) {
    CMenu menu = CMenu::MakeSystemMenu();
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, IDM_TEST, "&Info");
    menu.AppendMenu(MF_SEPARATOR);
    CMenu leading;
    leading.AppendMenu(MF_SEPARATOR);
    leading.AppendMenu(MF_STRING, 7, "Eins");

    struct Row {
        const char* name;
        const CMenu& menu;
        std::vector<CSystemMenuEntry> entries;
    } rows[] = {
        {"standard entries with one appended",
         menu,
         {{"Minimieren", "", SC_MINIMIZE, false},
          {"Schlie\xc3\x9f"
           "en",
           "Alt+F4", SC_CLOSE, true},
          {"&Info", "", IDM_TEST, false}}},
        {"a separator first", leading, {{"Eins", "", 7, false}}},
    };
    // Sizes are asserted first so the field loop indexes both vectors within range; each mismatch
    // names the row and index.
    for (const Row& row : rows) {
        const std::vector<CSystemMenuEntry> entries = SystemMenuEntries(row.menu);
        ASSERT_EQ(entries.size(), row.entries.size()) << row.name;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].label, row.entries[i].label) << row.name << " " << i;
            EXPECT_EQ(entries[i].accelerator, row.entries[i].accelerator) << row.name << " " << i;
            EXPECT_EQ(entries[i].id, row.entries[i].id) << row.name << " " << i;
            EXPECT_EQ(entries[i].dividerAfter, row.entries[i].dividerAfter) << row.name << " " << i;
        }
    }
}

namespace {

// A display number nothing listens on.
std::string UnusedDisplay() {
    // Counts up from 4000 and returns the first number with neither the socket nor the lock file a
    // running X server leaves in /tmp, so a connection to it is refused.
    for (int number = 4000;; ++number)
        if (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) != 0)
            return ":" + std::to_string(number);
}

} // namespace

// In a fresh process, where no display is open yet: without one there is no backend, and
// nothing is printed about it.
TEST(FltkBackendProcess, NoBackendWithoutADisplay) {
    // The threadsafe style re-executes the test binary for the child, so no display or backend
    // from this process is carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // DISPLAY is tried unset, empty and pointing at a display nothing serves. The child exits 0
    // only if all three give no backend, and "^$" requires its stderr to stay empty. stdout is
    // flushed first because _Exit skips stdio's flushing.
    EXPECT_EXIT(
        {
            const std::string unused = UnusedDisplay();
            unsetenv("DISPLAY");
            const bool unset = CreateFltkBackend() == nullptr;
            setenv("DISPLAY", "", 1);
            const bool empty = CreateFltkBackend() == nullptr;
            setenv("DISPLAY", unused.c_str(), 1);
            const bool refused = CreateFltkBackend() == nullptr;
            std::fflush(stdout);
            std::_Exit(unset && empty && refused ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
}

// In a fresh process: the backend takes the character type from the environment and leaves the
// numbers (and everything else) in the C locale, FLTK included.
TEST(FltkBackendProcess, SetsOnlyTheCharacterTypeFromTheEnvironment) {
    DARVIK_REQUIRE(Server().Error());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // LC_ALL asks for C.UTF-8 in every category, yet only LC_CTYPE may follow it: LC_NUMERIC must
    // stay "C", and printf must write 0.5 with a point. The "" pattern matches any stderr, so the
    // message written on failure only helps diagnosis.
    EXPECT_EXIT(
        {
            setenv("LC_ALL", "C.UTF-8", 1);
            setenv("DISPLAY", Server().Display().c_str(), 1);
            auto backend = CreateFltkBackend();
            char number[16];
            std::snprintf(number, sizeof number, "%.1f", 0.5);
            const std::string ctype = std::setlocale(LC_CTYPE, nullptr);
            const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
            const bool ok =
                backend != nullptr && ctype == "C.UTF-8" && numeric == "C" && std::string(number) == "0.5";
            if (!ok)
                std::fprintf(stderr, "LC_CTYPE %s, LC_NUMERIC %s, 0.5 as %s\n", ctype.c_str(),
                             numeric.c_str(), number);
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// In a fresh process: once the backend is gone, SIGTERM ends the program again.
TEST(FltkBackendProcess, GivesTheCloseSignalsBackWhenItGoes) {
    DARVIK_REQUIRE(Server().Error());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // If the backend still handled SIGTERM after its destruction, raise would return and _Exit(0)
    // would fail the expected death by that signal.
    EXPECT_EXIT(
        {
            setenv("DISPLAY", Server().Display().c_str(), 1);
            CreateFltkBackend().reset();
            raise(SIGTERM);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

TEST_F(FltkBackendTest, OneBackendLivesAtATime) {
    // The fixture's backend is alive, so another one cannot be created.
    EXPECT_EQ(CreateFltkBackend(), nullptr);
}

// 8 points at each resolution, rounded to whole pixels: 8 * 120 / 72 = 13.3 gives 13, 8 * 96 / 72
// = 10.7 gives 11, and 192 dpi gives 21.3, so 21. Width and height must grow strictly from row to
// row; `previous` starts at zero for the first row.
TEST_F(FltkBackendTest, DialogFontFollowsTheResolution) {
    struct Row {
        double dpi;
        int pixels;
    } rows[] = {{72, 8}, {96, 11}, {120, 13}, {144, 16}, {192, 21}};
    CDialogFontMetrics previous{0, 0, 0};
    for (const Row& row : rows) {
        const CDialogFontMetrics font = Backend().DialogFontMetrics(8, row.dpi);
        EXPECT_EQ(font.pixelSize, row.pixels) << row.dpi;
        EXPECT_GT(font.averageWidth, previous.averageWidth) << row.dpi;
        EXPECT_GT(font.height, previous.height) << row.dpi;
        previous = font;
    }
    // The backend reads the screen's resolution from the server, which was started at SCREEN_DPI.
    EXPECT_NEAR(Backend().ScreenDpi(), SCREEN_DPI, 0.5);
}

// The template is 180 by 52 dialog units. The window must be that many pixels, centred on the
// server's 1280 by 1024 screen, with a client area of the same size and a maximum size hint equal
// to it.
TEST_F(FltkBackendTest, WindowHasTheTemplatesSizeAtTheScreenResolutionCentredOnTheScreen) {
    const CDialogFontMetrics font = Backend().DialogFontMetrics(8, Backend().ScreenDpi());
    ASSERT_EQ(font.pixelSize, 13) << "8 pt at 120 dpi";
    const int width = static_cast<int>(std::lround(180 * font.averageWidth / 4));
    const int height = static_cast<int>(std::lround(52 * font.height / 8.0));
    CTestDialog dialog;
    const INT_PTR result = RunWithUser(dialog, [&] {
        const std::string id = user.WaitForWindow(TITLE);
        const Geometry geometry = user.GeometryOf(id);
        EXPECT_EQ(geometry.width, width);
        EXPECT_EQ(geometry.height, height);
        EXPECT_EQ(geometry.x, (1280 - width) / 2);
        EXPECT_EQ(geometry.y, (1024 - height) / 2);
        RECT client{};
        EXPECT_TRUE(dialog.Call([&] { dialog.GetClientRect(&client); }));
        EXPECT_EQ(client.Width(), width);
        EXPECT_EQ(client.Height(), height);
        // A maximum size in WM_NORMAL_HINTS equal to the window's own size keeps it from being
        // resized.
        EXPECT_NE(user.Property(id, "WM_NORMAL_HINTS")
                      .find("program specified maximum size: " + std::to_string(width) + " by " +
                            std::to_string(height)),
                  std::string::npos)
            << "not resizable";
        user.Keys(id, "Return");
    });
    EXPECT_EQ(result, IDOK);
}

// The title must appear in all four properties: the legacy ones as STRING and the _NET_ ones as
// UTF8_STRING.
TEST_F(FltkBackendTest, TitleIsRightInTheModernAndTheLegacyProperties) {
    CTestDialog dialog;
    const std::string closing = "Schlie\xc3\x9f"
                                "en";
    const INT_PTR result = RunWithUser(dialog, [&] {
        const std::string id = user.WaitForWindow(TITLE);
        const std::string titles = user.Property(id, "WM_NAME _NET_WM_NAME WM_ICON_NAME _NET_WM_ICON_NAME");
        for (const std::string& expected :
             {"WM_NAME(STRING) = \"" + TITLE + "\"", "_NET_WM_NAME(UTF8_STRING) = \"" + TITLE + "\"",
              "WM_ICON_NAME(STRING) = \"" + TITLE + "\"",
              "_NET_WM_ICON_NAME(UTF8_STRING) = \"" + TITLE + "\""})
            EXPECT_NE(titles.find(expected), std::string::npos) << expected << " in\n" << titles;
        // Printed as hex bytes, WM_NAME shows the title's non-ASCII character stored as one byte,
        // as Latin1FromUtf8 converts it.
        EXPECT_NE(user.X("xprop -id " + id + " -f WM_NAME 8x WM_NAME").find("0x20, 0xfc, 0x62"),
                  std::string::npos)
            << "\"\xc3\xbc\" as the one Latin-1 byte";
        // xwininfo finds the window by its legacy name alone.
        EXPECT_EQ(RunOnDisplay(Server().Display(), "xwininfo -name '" + TITLE + "'").status, 0)
            << "found by its legacy name";

        // The property reaches the server after the call returns, so the new title is waited for
        // rather than read at once.
        EXPECT_TRUE(dialog.Call([&] { dialog.SetWindowText(closing.c_str()); }));
        EXPECT_TRUE(WaitUntil([&] {
            return user.Property(id, "WM_NAME").find("WM_NAME(STRING) = \"" + closing + "\"") !=
                   std::string::npos;
        })) << user.Property(id, "WM_NAME");
        EXPECT_NE(user.Property(id, "_NET_WM_NAME").find(closing), std::string::npos);
        user.Keys(id, "Escape");
    });
    EXPECT_EQ(result, IDCANCEL);
}

// IsIconic must follow the WM_STATE property through iconic, normal and iconic again.
TEST_F(FltkBackendTest, WindowIsIconicWhileTheWindowManagerSaysSo) {
    // What a window manager writes when it iconifies a window and restores it, from a
    // connection of its own.
    const auto setState = [&](const std::string& id, long state) {
        // A separate connection writes WM_STATE as a window manager would: two 32-bit items, the
        // state and the icon window, here None.
        Display* manager = XOpenDisplay(Server().Display().c_str());
        ASSERT_NE(manager, nullptr);
        const Atom wmState = XInternAtom(manager, "WM_STATE", False);
        const long value[2] = {state, None};
        // Base 0 lets stoul read the window id whether it is written in hex with 0x or in decimal.
        XChangeProperty(manager, std::stoul(id, nullptr, 0), wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 2);
        XCloseDisplay(manager);
    };
    // Returns false both when IsIconic says so and when the call does not run on the dialog.
    const auto iconic = [&](CTestDialog& dialog) {
        bool result = false;
        return dialog.Call([&] { result = dialog.IsIconic(); }) && result;
    };
    CTestDialog dialog;
    RunWithUser(dialog, [&] {
        const std::string id = user.WaitForWindow(TITLE);
        EXPECT_FALSE(iconic(dialog));
        for (const long state : {IconicState, NormalState, IconicState}) {
            setState(id, state);
            EXPECT_TRUE(WaitUntil([&] { return iconic(dialog) == (state == IconicState); })) << state;
        }
        user.Keys(id, "Escape");
    });
}

// Enter, keypad Enter and Escape end the dialog directly. Alt+F4 and the close box first send the
// SC_CLOSE system command, F060, which then cancels. Each row runs a fresh dialog.
TEST_F(FltkBackendTest, KeysAndCloseRequestsEndTheDialog) {
    struct Row {
        const char* name;
        std::function<void(ScreenUser& user, const std::string& id)> act;
        INT_PTR result;
        std::vector<std::string> events;
    } rows[] = {
        {"Enter", [](ScreenUser& u, const std::string& id) { u.Keys(id, "Return"); }, IDOK, {"ok"}},
        {"keypad Enter", [](ScreenUser& u, const std::string& id) { u.Keys(id, "KP_Enter"); }, IDOK, {"ok"}},
        {"Escape", [](ScreenUser& u, const std::string& id) { u.Keys(id, "Escape"); }, IDCANCEL, {"cancel"}},
        {"Alt+F4",
         [](ScreenUser& u, const std::string& id) { u.Keys(id, "alt+F4"); },
         IDCANCEL,
         {"syscommand F060", "cancel"}},
        {"close box",
         [](ScreenUser& u, const std::string& id) { u.CloseBox(id); },
         IDCANCEL,
         {"syscommand F060", "cancel"}},
    };
    for (const Row& row : rows) {
        CTestDialog dialog;
        const INT_PTR result = RunWithUser(dialog, [&] { row.act(user, user.WaitForWindow(TITLE)); });
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(dialog.Events(), row.events) << row.name;
    }
}

// With passSysCommands false, a picked command only shows up as an event, so picking SC_CLOSE in
// the second row leaves the dialog open for the rows after it. Each pick adds one "syscommand"
// event; the dismissed row adds none.
TEST_F(FltkBackendTest, SystemMenuListsTheStandardEntriesAndTheAppendedOne) {
    // Each row opens the menu, moves the pointer off it (so it selects nothing) and picks an entry.
    struct Row {
        const char* name;
        bool rightClick; // else Alt+Space
        const char* keys;
        UINT expected; // 0: no command
    } rows[] = {
        {"first entry", true, "Down Return", SC_MINIMIZE},
        {"second entry", true, "Down Down Return", SC_CLOSE},
        {"third, past the divider", true, "Down Down Down Return", IDM_TEST},
        {"by its access key", true, "i", IDM_TEST},
        {"dismissed", true, "Escape", 0},
        {"from the keyboard", false, "Down Down Down Return", IDM_TEST},
    };
    CTestDialog dialog;
    dialog.passSysCommands = false;
    std::vector<std::string> expected;
    const INT_PTR result = RunWithUser(dialog, [&] {
        const std::string id = user.WaitForWindow(TITLE);
        for (const Row& row : rows) {
            if (row.rightClick)
                user.RightClick(id, 20, 20);
            else
                user.Keys(id, "alt+space");
            // Waits for the menu's window and returns its id.
            const std::string menu = user.WaitForMenu();
            // The pointer moves to the corner first so that hovering selects no entry; the keys
            // are then sent 30 ms apart.
            user.X("xdotool mousemove 0 0 key --delay 30 " + std::string(row.keys));
            // The menu window must be unmapped whatever the row did, whether it picked an entry or
            // dismissed the menu.
            EXPECT_TRUE(WaitUntil([&] {
                return user.X("xwininfo -id " + menu).find("IsViewable") == std::string::npos;
            })) << row.name
                << ": the menu stayed open";
            if (row.expected != 0)
                expected.push_back("syscommand " + Hex(row.expected));
            // Events arrive asynchronously, so the count is awaited before the whole list is
            // compared.
            EXPECT_TRUE(WaitUntil([&] { return dialog.Events().size() == expected.size(); })) << row.name;
            EXPECT_EQ(dialog.Events(), expected) << row.name;
        }
        user.Keys(id, "Escape");
    });
    EXPECT_EQ(result, IDCANCEL);
}

// The window grows to the right when the text line needs more room and keeps that width when the
// text gets short again. Screenshots confirm that the new part is painted and the old text erased.
TEST_F(FltkBackendTest, LongTextWidensTheWindowAndShortTextNeverNarrowsIt) {
    CTestDialog dialog;
    const INT_PTR result = RunWithUser(dialog, [&] {
        const std::string id = user.WaitForWindow(TITLE);
        const Geometry initial = user.GeometryOf(id);
        // A title change applied by the server shows that the changes before it are too.
        int step = 0;
        auto settle = [&] {
            const std::string title = "Schritt " + std::to_string(++step);
            EXPECT_TRUE(dialog.Call([&] { dialog.SetWindowText(title.c_str()); }));
            EXPECT_TRUE(WaitUntil(
                [&] { return user.Property(id, "_NET_WM_NAME").find(title) != std::string::npos; }));
        };
        auto setLine = [&](const char* text) {
            EXPECT_TRUE(dialog.Call([&] { dialog.line.SetWindowText(text); }));
        };

        setLine("2,0 MB");
        settle();
        EXPECT_EQ(user.GeometryOf(id).width, initial.width) << "a text that fits changes nothing";

        // The text line's rows, from the template: y 10, 8 high.
        const int top = PxY(10);
        const int bottom = PxY(18);
        setLine("Heute 123.456,7 MB empfangen und 98.765,4 MB gesendet");
        // The widening arrives asynchronously, so it is awaited before settle confirms that
        // nothing else is pending.
        EXPECT_TRUE(WaitUntil([&] { return user.GeometryOf(id).width > initial.width; }));
        settle();
        const Geometry widened = user.GeometryOf(id);
        EXPECT_EQ(widened.height, initial.height);
        EXPECT_EQ(widened.x, initial.x) << "grows to the right";
        // Dark pixels between the old and new right edges, within the text line's rows, show the
        // text drawn into the added part.
        EXPECT_GT(user.Shoot(id).CountDark(initial.width, top, widened.width, bottom), 0)
            << "the text is drawn in the new part too";

        setLine("0 B");
        settle();
        EXPECT_EQ(user.GeometryOf(id).width, widened.width) << "never narrowed again";
        // From 60 dialog units to the right edge, within the line's rows, nothing dark may remain
        // once "0 B" replaces the long text.
        EXPECT_EQ(user.Shoot(id).CountDark(PxX(60), top, widened.width, bottom), 0)
            << "the long text is gone";
        RECT client{};
        EXPECT_TRUE(dialog.Call([&] { dialog.GetClientRect(&client); }));
        // The client area widened together with the window.
        EXPECT_EQ(client.Width(), widened.width);
        user.Keys(id, "Escape");
    });
    EXPECT_EQ(result, IDCANCEL);
}

// The message box is opened from inside the dialog's loop, so it runs nested. While it is open,
// the owner's timer must tick at least three more times and the box must not yet have returned.
// The box must be centred over its owner within a pixel, titled with the application name and
// transient for the owner.
TEST_F(FltkBackendTest, TimerFiresInsideANestedMessageBoxCentredOverItsOwner) {
    CTestDialog dialog;
    AfxSetMainWnd(&dialog);
    // Stays -1 until the posted call runs, so the tick wait cannot pass before the box has opened.
    std::atomic<int> ticksAtOpen{-1};
    std::atomic<bool> boxReturned{false};
    int boxResult = 0;
    const INT_PTR result = RunWithUser(dialog, [&] {
        const std::string owner = user.WaitForWindow(TITLE);
        dialog.Post([&] {
            ticksAtOpen = dialog.ticks.load();
            boxResult = AfxMessageBox("Die Verbindung ist getrennt.", MB_OK | MB_ICONWARNING);
            boxReturned = true;
        });
        const std::string box = user.WaitForWindow(APP_NAME);
        EXPECT_TRUE(WaitUntil([&] {
            const Screenshot shot = user.Shoot(box);
            return shot.Count(0, 0, shot.width, shot.height, WARNING_YELLOW) > 20;
        })) << "the warning sign";
        EXPECT_TRUE(WaitUntil([&] { return ticksAtOpen >= 0 && dialog.ticks >= ticksAtOpen + 3; }))
            << "the owner's timer stopped while the box was open";
        EXPECT_FALSE(boxReturned);
        const Geometry ownerGeometry = user.GeometryOf(owner);
        const Geometry boxGeometry = user.GeometryOf(box);
        EXPECT_NEAR(boxGeometry.x + boxGeometry.width / 2, ownerGeometry.x + ownerGeometry.width / 2, 1);
        EXPECT_NEAR(boxGeometry.y + boxGeometry.height / 2, ownerGeometry.y + ownerGeometry.height / 2, 1);
        EXPECT_NE(user.Property(box, "WM_NAME").find("\"" + APP_NAME + "\""), std::string::npos);
        EXPECT_NE(user.Property(box, "WM_TRANSIENT_FOR").find(owner), std::string::npos);
        user.Keys(box, "Return");
        EXPECT_TRUE(WaitUntil([&] { return boxReturned.load(); }));
        user.Keys(owner, "Escape");
    });
    EXPECT_EQ(result, IDCANCEL);
    // boxResult is set inside the dialog's loop and read only after the modal loop has returned.
    EXPECT_EQ(boxResult, IDOK);
}

// A pipe watch is served both by the dialog's loop and by a message box's loop nested in it. Each
// POLLIN calls it once, and a deadline calls it once with revents 0. After RemoveWatch, a written
// byte brings no call while four timer ticks pass.
TEST_F(FltkBackendTest, WatchesAreServedInTheDialogsLoopAndInsideAnOpenMessageBox) {
    int fds[2];
    // Non-blocking, so the draining loop in `record` ends when the pipe is empty instead of
    // blocking the loop it runs in.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    CTestDialog dialog;
    AfxSetMainWnd(&dialog);
    std::atomic<bool> boxOpen{false};
    // `calls` is written by the watch callback and read from the person thread, so both go through
    // the mutex; callsNow returns a copy.
    std::mutex mutex;
    std::vector<std::string> calls;
    const auto callsNow = [&] {
        std::lock_guard lock(mutex);
        return calls;
    };
    UINT_PTR id = 0;
    // Records which loop served it and what came, and empties the pipe again.
    const IWindowBackend::WatchCallback record = [&](short revents) {
        {
            std::lock_guard lock(mutex);
            calls.push_back(std::string(boxOpen ? "box " : "dialog ") +
                            (revents == 0 ? "deadline" : "POLLIN"));
        }
        char byte;
        while (read(fds[0], &byte, 1) == 1) {
        }
    };
    // The ASSERT inside the lambda only returns from the lambda; a failed write is still reported.
    const auto put = [&] { ASSERT_EQ(write(fds[1], "x", 1), 1); };
    const INT_PTR result = RunWithUser(dialog, [&] {
        const std::string owner = user.WaitForWindow(TITLE);
        ASSERT_TRUE(dialog.Call([&] {
            // No deadline at first, so only pipe input can call it.
            id = GetWindowBackend().AddWatch(fds[0], POLLIN, IWindowBackend::WATCH_NO_DEADLINE, record);
        }));
        ASSERT_NE(id, 0u);
        put();
        EXPECT_TRUE(WaitUntil([&] { return callsNow().size() == 1; }));
        ASSERT_TRUE(
            dialog.Call([&] { GetWindowBackend().UpdateWatch(id, POLLIN, CWatchList::Now() + 50000); }));
        EXPECT_TRUE(WaitUntil([&] { return callsNow().size() == 2; }));
        dialog.Post([&] {
            // boxOpen is set just before the box opens and cleared after it returns, so `record`
            // can tell which loop called it.
            boxOpen = true;
            AfxMessageBox("Offen");
            boxOpen = false;
        });
        const std::string box = user.WaitForWindow(APP_NAME);
        put();
        EXPECT_TRUE(WaitUntil([&] { return callsNow().size() == 3; }));
        ASSERT_TRUE(
            dialog.Call([&] { GetWindowBackend().UpdateWatch(id, POLLIN, CWatchList::Now() + 50000); }));
        EXPECT_TRUE(WaitUntil([&] { return callsNow().size() == 4; }));
        ASSERT_TRUE(dialog.Call([&] { GetWindowBackend().RemoveWatch(id); }));
        put();
        // The timer ticks serve as a clock: four ticks pass after the write with the watch
        // removed, and the final list must still hold only four calls.
        const int ticks = dialog.ticks;
        EXPECT_TRUE(WaitUntil([&] { return dialog.ticks >= ticks + 4; }));
        user.Keys(box, "Return");
        EXPECT_TRUE(WaitUntil([&] { return !boxOpen; }));
        user.Keys(owner, "Escape");
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(callsNow(),
              (std::vector<std::string>{"dialog POLLIN", "dialog deadline", "box POLLIN", "box deadline"}))
        << "a deadline is spent by its call, and a removed watch is called no more";
    close(fds[0]);
    close(fds[1]);
}

// Three boxes open in turn over one dialog. Each is ended by a different action once its stop sign
// is seen in a screenshot, and the `returned` counter shows that its AfxMessageBox came back.
TEST_F(FltkBackendTest, MessageBoxEndsWithEnterEscapeAndItsCloseBox) {
    struct Row {
        const char* name;
        std::function<void(ScreenUser& user, const std::string& id)> act;
    } rows[] = {
        {"Enter", [](ScreenUser& u, const std::string& id) { u.Keys(id, "Return"); }},
        {"Escape", [](ScreenUser& u, const std::string& id) { u.Keys(id, "Escape"); }},
        {"close box", [](ScreenUser& u, const std::string& id) { u.CloseBox(id); }},
    };
    CTestDialog dialog;
    AfxSetMainWnd(&dialog);
    std::atomic<int> returned{0};
    const INT_PTR result = RunWithUser(dialog, [&] {
        const std::string owner = user.WaitForWindow(TITLE);
        for (const Row& row : rows) {
            dialog.Post([&] {
                AfxMessageBox("Fehler beim Schreiben.", MB_ICONSTOP);
                ++returned;
            });
            // Read after Post; the counter can only rise after AfxMessageBox returns, which
            // happens once the row's action has ended the box.
            const int before = returned;
            const std::string box = user.WaitForWindow(APP_NAME);
            EXPECT_TRUE(WaitUntil([&] {
                const Screenshot shot = user.Shoot(box);
                return shot.Count(0, 0, shot.width, shot.height, STOP_RED) > 20;
            })) << "the stop sign";
            row.act(user, box);
            EXPECT_TRUE(WaitUntil([&] { return returned > before; })) << row.name;
        }
        user.Keys(owner, "Escape");
    });
    EXPECT_EQ(result, IDCANCEL);
    // Return and Escape sent to the boxes must not reach the dialog: its only event is the final
    // cancel.
    EXPECT_EQ(dialog.Events(), std::vector<std::string>{"cancel"}) << "the box's keys stayed in the box";
}

// The nested dialog's DoModal returns 2, IDCANCEL, from its close box. The owner's close request,
// sent first, must leave no event, and Return then ends the owner with ok.
TEST_F(FltkBackendTest, NestedDialogIsCentredOverItsOwnerAndBlocksItsCloseBox) {
    CTestDialog dialog;
    const INT_PTR result = RunWithUser(dialog, [&] {
        const std::string owner = user.WaitForWindow(TITLE);
        dialog.Post([&] {
            CTestDialog nested(NESTED_DIALOG, &dialog);
            dialog.Log("nested " + std::to_string(nested.DoModal()));
        });
        const std::string nested = user.WaitForWindow(NESTED_TITLE);
        const Geometry ownerGeometry = user.GeometryOf(owner);
        const Geometry nestedGeometry = user.GeometryOf(nested);
        EXPECT_NEAR(nestedGeometry.x + nestedGeometry.width / 2, ownerGeometry.x + ownerGeometry.width / 2,
                    1);
        EXPECT_NEAR(nestedGeometry.y + nestedGeometry.height / 2, ownerGeometry.y + ownerGeometry.height / 2,
                    1);
        EXPECT_NE(user.Property(nested, "WM_TRANSIENT_FOR").find(owner), std::string::npos);
        // The owner's close box does nothing while the nested dialog is up. The requests arrive in
        // order, so once the nested dialog has closed the owner's has been dealt with.
        user.WithWindowManager([&] {
            user.X("xdo close " + owner);
            user.X("xdo close " + nested);
            user.WaitUntilGone(nested);
        });
        user.Keys(owner, "Return");
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.Events(), (std::vector<std::string>{"nested 2", "ok"}));
}

// SIGTERM first ends whatever is open over the main dialog: a message box returns 1 (IDOK), a
// nested dialog returns 2 (IDCANCEL), and a system menu closes with no pick. It then closes the
// main dialog through SC_CLOSE and cancel. "box" and "nested" are logged before opening, so the
// order shows each was still open when the signal came.
TEST_F(FltkBackendTest, CloseSignalEndsWhatIsOpenThenTheMainDialog) {
    struct Row {
        const char* name;
        std::function<void(ScreenUser& user, CTestDialog& dialog, const std::string& owner)> open;
        std::vector<std::string> events;
    } rows[] = {
        {"message box",
         [](ScreenUser& u, CTestDialog& dialog, const std::string&) {
             dialog.Post([&dialog] {
                 dialog.Log("box");
                 dialog.Log("box " + std::to_string(AfxMessageBox("Noch offen", MB_ICONWARNING)));
             });
             u.WaitForWindow(APP_NAME);
         },
         {"box", "box 1", "syscommand F060", "cancel"}},
        {"nested dialog",
         [](ScreenUser& u, CTestDialog& dialog, const std::string&) {
             dialog.Post([&dialog] {
                 CTestDialog nested(NESTED_DIALOG, &dialog);
                 dialog.Log("nested");
                 dialog.Log("nested " + std::to_string(nested.DoModal()));
             });
             u.WaitForWindow(NESTED_TITLE);
         },
         {"nested", "nested 2", "syscommand F060", "cancel"}},
        {"system menu",
         [](ScreenUser& u, CTestDialog&, const std::string& owner) {
             u.RightClick(owner, 20, 20);
             u.WaitForMenu();
         },
         {"syscommand F060", "cancel"}},
    };
    // Each row gets a fresh dialog as main window, since the signal ends it.
    for (const Row& row : rows) {
        CTestDialog dialog;
        AfxSetMainWnd(&dialog);
        const INT_PTR result = RunWithUser(dialog, [&] {
            row.open(user, dialog, user.WaitForWindow(TITLE));
            kill(getpid(), SIGTERM);
        });
        EXPECT_EQ(result, IDCANCEL) << row.name;
        EXPECT_EQ(dialog.Events(), row.events) << row.name;
    }
}

// xprop prints _NET_WM_ICON as decimal numbers: width, height, then width times height ARGB
// pixels, image after image. The walk jumps from one header to the next, e.g. from 0 to 2 + 48 *
// 48 = 2306, and keeps each square image's size and first pixel. The 48-, 32- and 16-pixel images
// must come in that order.
TEST_F(FltkBackendTest, WindowIconHasEveryImageOfTheIcon) {
    CTestDialog dialog;
    const INT_PTR result = RunWithUser(dialog, [&] {
        const std::string id = user.WaitForWindow(TITLE);
        // As numbers: width, height, then the pixels as ARGB, image after image.
        std::string raw = user.Property(id, "-notype -f _NET_WM_ICON 32c _NET_WM_ICON");
        // Drops everything up to '=' so only the comma-separated numbers remain.
        raw = raw.substr(raw.find('=') + 1);
        std::vector<unsigned long> values;
        std::istringstream numbers(raw);
        for (std::string value; std::getline(numbers, value, ',');)
            values.push_back(std::stoul(value));
        std::vector<std::pair<int, unsigned long>> images; // size, first pixel
        // `at + 2 < size` makes sure the first pixel exists before it is read.
        for (std::size_t at = 0; at + 2 < values.size(); at += 2 + values[at] * values[at + 1]) {
            EXPECT_EQ(values[at], values[at + 1]);
            images.emplace_back(static_cast<int>(values[at]), values[at + 2]);
        }
        EXPECT_EQ(images, (std::vector<std::pair<int, unsigned long>>{
                              {48, 0xFFC01020}, {32, 0xFF10C020}, {16, 0xFF1020C0}}));
        user.Keys(id, "Escape");
    });
    EXPECT_EQ(result, IDCANCEL);
}

// WM_PAINT must draw the controls first and then the paint's own image over them, and a CPaintDC
// made outside WM_PAINT must get no device context.
TEST_F(FltkBackendTest, WindowDrawsItsControlsThenWhatItsPaintAdds) {
    CTestDialog dialog;
    // Non-null to start, so the final null check shows that CPaintDC really set it.
    HDC outside = reinterpret_cast<HDC>(1);
    const INT_PTR result = RunWithUser(dialog, [&] {
        const std::string id = user.WaitForWindow(TITLE);
        EXPECT_TRUE(WaitUntil([&] { return dialog.paintsWithContext > 0; })) << "no WM_PAINT after a draw";
        // The paint draws the 32-pixel image at (0, 0), over the icon control's 48-pixel one
        // (at 7,7, 20 x 20 dialog units); the text line is at 34,10, 80 x 8.
        Screenshot shot;
        EXPECT_TRUE(WaitUntil([&] {
            shot = user.Shoot(id);
            // (4, 4) lies in the 32-pixel image that the paint draws at the origin; its RGB
            // matches the first pixel of the 32-pixel image in the window icon.
            return shot.width > 0 && shot.At(4, 4) == 0x10C020;
        })) << "DrawIcon in the paint";
        // 17 dialog units is the middle of the icon control (7 plus half of 20); its colour
        // matches the first pixel of the icon's 48-pixel image.
        EXPECT_EQ(shot.At(PxX(17), PxY(17)), 0xC01020u) << "the icon control";
        EXPECT_GT(shot.CountDark(PxX(34), PxY(10), PxX(114), PxY(18)), 0) << "the text line";
        EXPECT_TRUE(dialog.Call([&] {
            CPaintDC dc(&dialog);
            outside = dc.m_hDC;
        }));
        user.Keys(id, "Escape");
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(outside, nullptr);
    EXPECT_EQ(dialog.paintsWithoutContext, 0);
    // Large icons are 32 pixels and small ones 16, the two smaller sizes found in the window icon.
    EXPECT_EQ(Backend().GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(Backend().GetSystemMetrics(SM_CYSMICON), 16);
}

// A killed timer stops at once, and a timer left running when its dialog closes neither keeps
// counting nor reaches the next dialog.
TEST_F(FltkBackendTest, TimerStopsWhenKilledAndWhenItsWindowIsDestroyed) {
    CTestDialog first;
    int ticksWhenKilled = -1;
    EXPECT_EQ(RunWithUser(first,
                          [&] {
                              const std::string id = user.WaitForWindow(TITLE);
                              EXPECT_TRUE(first.Call([&] {
                                  first.KillTimer(TICK);
                                  // A second timer, firing every 50 ms, keeps running until the
                                  // dialog closes; three of its ticks show that the loop went on
                                  // after TICK was killed.
                                  first.SetTimer(OTHER_TICK, 50, nullptr);
                                  ticksWhenKilled = first.ticks;
                              }));
                              EXPECT_TRUE(WaitUntil([&] { return first.otherTicks >= 3; }));
                              user.Keys(id, "Escape");
                          }),
              IDCANCEL);
    // The tick count stayed exactly where it was at the kill.
    EXPECT_EQ(first.ticks, ticksWhenKilled);

    const int ticksOfTheFirst = first.otherTicks;
    CTestDialog second;
    EXPECT_EQ(RunWithUser(second,
                          [&] {
                              const std::string id = user.WaitForWindow(TITLE);
                              // Three ticks of the second dialog's own timer give the first
                              // dialog's leftover timer time to fire, if it still existed.
                              EXPECT_TRUE(WaitUntil([&] { return second.ticks >= 3; }));
                              user.Keys(id, "Escape");
                          }),
              IDCANCEL);
    EXPECT_EQ(first.otherTicks, ticksOfTheFirst) << "the destroyed window's timer went on";
    EXPECT_EQ(second.otherTicks, 0) << "the destroyed window's timer reached the next window";
}
