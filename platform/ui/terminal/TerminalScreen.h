#pragma once
// The terminal under ncurses (wide-character build): entering and leaving its screen, cells
// to draw into, and keys to read without waiting. While the screen is entered, a crash signal
// (SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and exit() restore the terminal first.

#include <string>
#include <vector>

// A key as the backends see it.
struct CKey {
    enum Kind { NONE, CHAR, ENTER, ESCAPE, UP, DOWN, HOME, END, F2, RESIZE, OTHER };
    Kind kind = NONE;
    wchar_t ch = 0; // for CHAR
};

class CTerminalScreen {
public:
    enum Style { NORMAL, TITLE, SELECTED, UNDERLINE, SELECTED_UNDERLINE };

    CTerminalScreen() = default;
    // Leaves the screen if entered and frees ncurses' screen.
    ~CTerminalScreen();
    CTerminalScreen(const CTerminalScreen&) = delete;
    CTerminalScreen& operator=(const CTerminalScreen&) = delete;

    // Whether standard input and output are a terminal whose type ncurses knows, with
    // cursor addressing.
    static bool Usable();

    // Enters the screen: ncurses' screen on standard input and output is made the first time,
    // and later resumed. True when entered (or already).
    bool Enter();
    // Leaves it: the terminal is as before Enter.
    void Leave();
    bool Entered() const { return m_entered; }

    // Takes the terminal's current size after it changed.
    void Resize();
    int Rows() const;
    int Cols() const;

    // Blanks the screen (in memory, until Show): the cells drawn since the last Clear, or the
    // whole screen after it was entered or resized. ncurses then compares only the lines that
    // were drawn on, not the whole screen, when it shows the next frame.
    void Clear();
    // Draws `text` from (row, col), at most `cells` wide and cut at the screen's edge.
    // Returns the cells drawn.
    int Text(int row, int col, const std::wstring& text, int cells, Style style = NORMAL);
    void Fill(int row, int col, int cells, Style style = NORMAL);
    // A frame around the rectangle; a separator line across it at `row`.
    void Frame(int top, int left, int height, int width);
    void Separator(int row, int left, int width);
    // Puts what was drawn on the terminal.
    void Show();

    // The next key typed, without waiting; false when there is none.
    bool ReadKey(CKey& key);

private:
    // From left to right: the cells of a row drawn on since the last Clear, or none.
    struct Span {
        int left = 0;
        int right = 0;
    };
    void Drawn(int row, int left, int right);

    struct screen* m_screen = nullptr;
    bool m_entered = false;
    bool m_clearAll = true;
    std::vector<Span> m_drawn;
};
