/*
 * Wraps ncurses for the terminal backend: the screen is entered and left around the program's
 * loops, drawn as styled text, fills, frames and separators, shown with one refresh, and read for
 * keys without blocking. Each draw call records the span of the row it touched, so Clear blanks
 * only what the previous frame drew instead of erasing the whole screen. The first Enter also
 * builds a terminal-reset sequence while nothing is failing, installs crash handlers and registers
 * an exit hook, so a crash or exit with the screen up still gives the shell back its modes and
 * main screen. Enter must come before any drawing; Leave and the destructor undo it.
 */
#include "platform/ui/terminal/TerminalScreen.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// curses.h and term.h come with it; term.h defines a macro for every capability name, and
// those names are not used below.
#include "platform/ui/terminal/CursesLibrary.h"

// ncurses is loaded at the first call: its variables, in the macros of curses.h too, are read
// where the library keeps them.
#undef stdscr
#undef curscr
#undef LINES
#undef COLS
#undef acs_map
#undef cur_term
#define stdscr (CCursesLibrary::Stdscr())
#define curscr (CCursesLibrary::Curscr())
#define LINES (CCursesLibrary::Lines())
#define COLS (CCursesLibrary::Cols())
#define acs_map (CCursesLibrary::AcsMap())
#define cur_term (CCursesLibrary::CurTerm())

namespace {

// Escape reacts at once: the terminals that send escape sequences send them in one piece.
constexpr int ESCAPE_DELAY_MS = 25;

// The signals OnCrash catches to hand the terminal back before the process dies of them.
constexpr int CRASH_SIGNALS[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int CRASH_COUNT = sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0];

// What a crash handler needs to give the terminal back, made while nothing is failing: the
// sequence that leaves the screen (keypad, cursor, attributes, alternate screen) and the
// terminal modes from before ncurses changed them.
std::atomic<bool> g_entered{false};
// Filled by PrepareCrashRestore; capability text beyond 512 bytes is dropped.
char g_reset[512];
std::size_t g_resetLength = 0;
termios g_shellModes;
bool g_haveShellModes = false;
struct sigaction g_formerCrash[CRASH_COUNT];
bool g_crashHandlers = false;

// The exchange clears g_entered, so the reset is written at most once per entered screen: exit
// after a crash restore, or a crash during exit, does not repeat it. Only write and tcsetattr run
// here, on data built in advance.
void RestoreTerminal() {
    if (!g_entered.exchange(false))
        return;
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, g_reset, g_resetLength);
    if (g_haveShellModes)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_shellModes);
}

// SA_NODEFER leaves the signal unblocked inside its own handler, so raise delivers it at once to
// the restored disposition.
void OnCrash(int signal) {
    RestoreTerminal();
    // The former disposition (the default, or a sanitizer's handler) takes the signal now.
    for (int i = 0; i < CRASH_COUNT; ++i)
        if (CRASH_SIGNALS[i] == signal)
            sigaction(signal, &g_formerCrash[i], nullptr);
    raise(signal);
}

// Ends curses at exit only if the screen is still entered; after Leave or a crash restore
// g_entered is false and nothing happens.
void AtExit() {
    if (g_entered.exchange(false))
        endwin();
}

// Appends a capability's string without its padding ("$<5>").
void AppendCapability(const char* name) {
    const char* value = tigetstr(name);
    // tigetstr gives null for an absent capability and (char*)-1 for a name that is not a string
    // capability.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1))
        return;
    for (const char* p = value; *p != '\0'; ++p) {
        // A "$<" with no closing ">" is copied unchanged.
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p, '>');
            if (close != nullptr) {
                p = close;
                continue;
            }
        }
        if (g_resetLength < sizeof g_reset)
            g_reset[g_resetLength++] = *p;
    }
}

// The reset string is rebuilt for the current terminal on each call, while the handlers are
// installed once and kept until RemoveCrashHandlers, and AtExit is registered at most once per
// process.
void PrepareCrashRestore() {
    g_resetLength = 0;
    AppendCapability("rmkx");
    AppendCapability("cnorm");
    AppendCapability("sgr0");
    AppendCapability("rmcup");
    if (g_crashHandlers)
        return;
    g_crashHandlers = true;
    struct sigaction action = {};
    action.sa_handler = OnCrash;
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < CRASH_COUNT; ++i)
        sigaction(CRASH_SIGNALS[i], &action, &g_formerCrash[i]);
    static bool registered = false;
    if (!registered)
        registered = std::atexit(AtExit) == 0;
}

void RemoveCrashHandlers() {
    if (!g_crashHandlers)
        return;
    for (int i = 0; i < CRASH_COUNT; ++i)
        sigaction(CRASH_SIGNALS[i], &g_formerCrash[i], nullptr);
    g_crashHandlers = false;
}

attr_t AttributesOf(CTerminalScreen::Style style) {
    switch (style) {
    case CTerminalScreen::TITLE:
    case CTerminalScreen::SELECTED:
        return A_REVERSE;
    case CTerminalScreen::UNDERLINE:
        return A_UNDERLINE;
    case CTerminalScreen::SELECTED_UNDERLINE:
        return A_REVERSE | A_UNDERLINE;
    case CTerminalScreen::NORMAL:
        break;
    }
    return A_NORMAL;
}

} // namespace

// Leaves first so the terminal is restored before the screen is freed; the crash handlers are
// removed only if a screen was made.
CTerminalScreen::~CTerminalScreen() {
    Leave();
    if (m_screen != nullptr) {
        delscreen(m_screen);
        m_screen = nullptr;
        RemoveCrashHandlers();
    }
}

// Requires both standard input and output to be terminals, a non-empty TERM and a
// cursor-addressing capability. setupterm replaces the current terminal, so the former one is set
// back and the probe's own is deleted.
bool CTerminalScreen::Usable() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return false;
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0')
        return false;
    TERMINAL* former = cur_term;
    int error = 0;
    if (setupterm(type, STDOUT_FILENO, &error) != OK)
        return false;
    const char* address = tigetstr("cup");
    const bool addressable = address != nullptr && address != reinterpret_cast<const char*>(-1);
    del_curterm(set_curterm(former));
    return addressable;
}

bool CTerminalScreen::Enter() {
    if (m_entered)
        return true;
    if (m_screen == nullptr) {
        // The shell's modes are saved once, before newterm changes them; they are what a crash
        // restore puts back.
        if (!g_haveShellModes)
            g_haveShellModes = tcgetattr(STDIN_FILENO, &g_shellModes) == 0;
        m_screen = newterm(nullptr, stdout, stdin);
        if (m_screen == nullptr)
            return false;
        set_term(m_screen);
        set_escdelay(ESCAPE_DELAY_MS);
        cbreak();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        keypad(stdscr, TRUE);
        // Reads never block: the loop's poll decides when input is there.
        nodelay(stdscr, TRUE);
        leaveok(stdscr, TRUE);
        curs_set(0);
        // No look for pending input in the middle of a refresh: the loop reads the input after it.
        typeahead(-1);
        // Until its screen has once been left and entered again, ncurses (6.4) flushes its
        // output at every cursor movement, one write for each changed run of a line; one round
        // trip before the first frame makes every refresh a single write.
        endwin();
        refresh();
        PrepareCrashRestore();
    } else {
        // The terminal may have changed its size while the screen was left.
        Resize();
    }
    // The next Clear erases everything, since what the terminal shows after entering is unknown.
    m_clearAll = true;
    m_entered = true;
    g_entered = true;
    return true;
}

void CTerminalScreen::Leave() {
    if (!m_entered)
        return;
    m_entered = false;
    g_entered = false;
    endwin();
    std::fflush(stdout);
}

// Takes the size from the kernel, ignoring a zero one, and forces a full repaint at the next
// refresh and the next Clear.
void CTerminalScreen::Resize() {
    if (m_screen == nullptr)
        return;
    winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);
    m_clearAll = true;
}

int CTerminalScreen::Rows() const {
    // Zero until Enter has made a screen.
    return m_screen ? LINES : 0;
}

int CTerminalScreen::Cols() const {
    return m_screen ? COLS : 0;
}

// Erases in full on the first frame after Enter or Resize, or when the line count no longer
// matches the records; otherwise only blanks the spans drawn last frame, which keeps the refresh
// output small.
void CTerminalScreen::Clear() {
    if (m_clearAll || static_cast<int>(m_drawn.size()) != LINES) {
        erase();
        m_clearAll = false;
        m_drawn.assign(static_cast<std::size_t>(std::max(LINES, 0)), Span{});
        return;
    }
    attr_set(A_NORMAL, 0, nullptr);
    for (int row = 0; row < LINES; ++row) {
        Span& span = m_drawn[static_cast<std::size_t>(row)];
        if (span.right > span.left)
            mvhline(row, span.left, ' ', span.right - span.left);
        span = Span{};
    }
}

void CTerminalScreen::Drawn(int row, int left, int right) {
    if (row < 0 || row >= static_cast<int>(m_drawn.size()))
        return;
    left = std::max(left, 0);
    right = std::min(right, COLS);
    if (right <= left)
        return;
    Span& span = m_drawn[static_cast<std::size_t>(row)];
    if (span.right <= span.left)
        span = Span{left, right};
    else
        span = Span{std::min(span.left, left), std::max(span.right, right)};
}

// Fits text into at most `cells` columns by display width, shows characters that wcwidth rejects
// as spaces, and returns the cells used. With 5 cells, "ab", a 2-cell character and "cd" keep a,
// b, the wide character and c, for 5 cells.
int CTerminalScreen::Text(int row, int col, const std::wstring& text, int cells, Style style) {
    if (row < 0 || row >= LINES || col < 0 || col >= COLS)
        return 0;
    if (cells > COLS - col)
        cells = COLS - col;
    std::wstring shown;
    int used = 0;
    for (wchar_t ch : text) {
        int width = ::wcwidth(ch);
        if (width < 0) {
            ch = L' ';
            width = 1;
        }
        if (used + width > cells)
            break;
        shown += ch;
        used += width;
    }
    // The style covers only this text; attributes go back to normal for the draws that follow.
    attr_set(AttributesOf(style), 0, nullptr);
    mvaddnwstr(row, col, shown.c_str(), static_cast<int>(shown.size()));
    attr_set(A_NORMAL, 0, nullptr);
    Drawn(row, col, col + used);
    return used;
}

void CTerminalScreen::Fill(int row, int col, int cells, Style style) {
    if (row < 0 || row >= LINES || col < 0 || col >= COLS || cells <= 0)
        return;
    attr_set(AttributesOf(style), 0, nullptr);
    mvhline(row, col, ' ', cells);
    attr_set(A_NORMAL, 0, nullptr);
    Drawn(row, col, col + cells);
}

void CTerminalScreen::Frame(int top, int left, int height, int width) {
    if (height < 2 || width < 2)
        return;
    const int bottom = top + height - 1;
    const int right = left + width - 1;
    mvhline(top, left + 1, ACS_HLINE, width - 2);
    mvhline(bottom, left + 1, ACS_HLINE, width - 2);
    mvvline(top + 1, left, ACS_VLINE, height - 2);
    mvvline(top + 1, right, ACS_VLINE, height - 2);
    mvaddch(top, left, ACS_ULCORNER);
    mvaddch(top, right, ACS_URCORNER);
    mvaddch(bottom, left, ACS_LLCORNER);
    mvaddch(bottom, right, ACS_LRCORNER);
    // Each row's whole width is recorded, interior included, so the next Clear also blanks what
    // the frame enclosed.
    for (int row = top; row <= bottom; ++row)
        Drawn(row, left, right + 1);
}

void CTerminalScreen::Separator(int row, int left, int width) {
    if (width < 2)
        return;
    mvaddch(row, left, ACS_LTEE);
    mvhline(row, left + 1, ACS_HLINE, width - 2);
    mvaddch(row, left + width - 1, ACS_RTEE);
    Drawn(row, left, left + width);
}

// Sends every change since the last refresh in one go.
void CTerminalScreen::Show() {
    refresh();
}

// Returns false before Enter, or with nothing pending, since the window is in nodelay mode.
bool CTerminalScreen::ReadKey(CKey& key) {
    if (!m_entered)
        return false;
    wint_t ch = 0;
    const int got = wget_wch(stdscr, &ch);
    if (got == ERR)
        return false;
    key = CKey{};
    // KEY_CODE_YES means ch holds a function-key code; any code not mapped here becomes OTHER.
    if (got == KEY_CODE_YES) {
        switch (ch) {
        case KEY_ENTER:
            key.kind = CKey::ENTER;
            break;
        case KEY_UP:
            key.kind = CKey::UP;
            break;
        case KEY_DOWN:
            key.kind = CKey::DOWN;
            break;
        case KEY_HOME:
            key.kind = CKey::HOME;
            break;
        case KEY_END:
            key.kind = CKey::END;
            break;
        case KEY_F(2):
            key.kind = CKey::F2;
            break;
        case KEY_RESIZE:
            key.kind = CKey::RESIZE;
            break;
        default:
            key.kind = CKey::OTHER;
            break;
        }
        return true;
    }
    // With nonl the Enter key arrives as a carriage return; a line feed counts as Enter too.
    if (ch == L'\r' || ch == L'\n') {
        key.kind = CKey::ENTER;
    } else if (ch == 27) {
        key.kind = CKey::ESCAPE;
    } else {
        key.kind = CKey::CHAR;
        key.ch = static_cast<wchar_t>(ch);
    }
    return true;
}
