#pragma once
// The window backend for a text terminal, drawn with ncurses. The main window stands in the
// top left corner: a caption line with the menu key, then its text lines, updated in place.
// Other dialogs and message boxes stand centred over it; the main window's lines go on
// changing behind them. The keys go to the window whose modal loop runs: Enter sends IDOK,
// Escape IDCANCEL, F2 (or "m") opens the window's system menu, where the arrows and Enter
// or an item's access key choose, and Escape closes it. A box closes with Enter or Escape.
// The screen's last row shows the newest status line; nothing is written to the terminal
// beneath the screen: a status line the screen never showed is written to standard error once
// the screen is left, and where standard error is not a terminal each goes there at once too.

#include "platform/ui/terminal/Label.h"
#include "platform/ui/terminal/TerminalLoop.h"
#include "platform/ui/terminal/TerminalScreen.h"

#include <optional>

class CCursesBackend : public CTerminalLoop {
public:
    // Takes SIGTERM, SIGHUP, SIGINT and SIGWINCH from now on; the screen is entered when the
    // first modal loop starts and left when the last one ends.
    CCursesBackend();
    ~CCursesBackend() override;

    Surface GetSurface() const override { return TERMINAL_SCREEN; }
    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override;
    void StatusLine(const CString& text, const CString& caption) override;

protected:
    int InputFd() const override;
    void ReadInput(HWND loop) override;
    void Present() override;
    void LoopsStarted() override;
    void LoopsEnded() override;
    void OnSignal(int signal) override;

private:
    // A dialog or box as drawn.
    struct Panel {
        std::wstring title;
        bool menuKey = false; // the caption line names the menu key
        std::vector<std::wstring> lines;
        std::vector<CLabel> buttons;
        int top = 0, left = 0, height = 0, width = 0;
    };
    struct Menu {
        HWND window = nullptr;
        std::vector<UINT_PTR> ids; // 0 for a separator
        std::vector<CLabel> labels;
        int selected = 0;
    };

    // The main window's panel stands in the top left corner; the others are overlays,
    // numbered from 0 upwards.
    Panel Layout(const Window& window, int overlay) const;
    void Draw(const Panel& panel);
    void DrawMenu(const Panel& owner);
    void OnKey(const CKey& key, HWND loop);
    void OnMenuKey(const CKey& key);
    void OpenMenu(HWND window);
    void Move(int step);
    void Choose(int index);
    // One line on standard error, at once or, while the screen is entered, when it is left.
    void Report(const CString& text, const CString& caption);
    // The rows the windows stand in: all but the status line's.
    int PanelRows() const;
    // Leaves the screen and writes what waited for standard error.
    void LeaveScreen();

    CTerminalScreen m_screen;
    std::optional<Menu> m_menu;
    std::vector<CString> m_deferred;
    std::wstring m_status;   // the status line shown on the last row
    CString m_statusUnshown; // the status line not drawn yet, with its line break; or empty
    bool m_loopsEnded = false;
    const bool m_stderrTerminal;
};
