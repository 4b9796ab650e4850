#pragma once
// The window seam: everything the window classes show goes through one backend, the toolkit's
// for the real program, a headless one for tests. The backend delivers the messages of its
// windows (timers, commands, keys) with CWnd::SendMessage.

#include "platform/afx/AfxMsg.h"
#include "platform/afx/AfxString.h"

#include <cstdint>
#include <functional>

class CDialog;
struct CChart;
struct CDialogTemplate;
struct tagRECT;

class IWindowBackend {
public:
    virtual ~IWindowBackend() = default;

    // Where the windows are shown: as a desktop's windows, on a terminal's screen, or nowhere
    // (a service's backend).
    enum Surface { DESKTOP_WINDOWS, TERMINAL_SCREEN, NOTHING_SHOWN };
    virtual Surface GetSurface() const { return DESKTOP_WINDOWS; }

    // Creates the dialog's window and its controls from the template, not yet shown; null
    // when it cannot.
    virtual HWND CreateDialogWindow(CDialog& dialog, const CDialogTemplate& dialogTemplate, HWND owner) = 0;
    virtual void DestroyWindow(HWND window) = 0;
    // The control `id` of a dialog window, or null.
    virtual HWND GetDlgItem(HWND dialog, int id) = 0;
    virtual void SetText(HWND window, const CString& text) = 0;
    // Shows `chart` in the chart control `control` (a template's CHART item) from now on, in
    // place of the one before; the backend keeps its own copy and redraws as needed.
    virtual void SetChart(HWND control, const CChart& chart) = 0;
    virtual void ShowWindow(HWND window) = 0;

    // Runs the window's modal loop until EndModalLoop; its result is the loop's.
    virtual int RunModalLoop(HWND window) = 0;
    virtual void EndModalLoop(HWND window, int result) = 0;

    // A timer that sends WM_TIMER with `id` every `elapse` ms, also inside nested modal loops.
    virtual bool SetTimer(HWND window, UINT_PTR id, UINT elapse) = 0;
    virtual void KillTimer(HWND window, UINT_PTR id) = 0;

    // A modal message box over `owner` (or none) with an OK button; returns IDOK.
    virtual int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) = 0;
    // A line that needs no answer (what is counted, a file passed over, what a box would say
    // while the program closes): "caption: text" on standard error, where nothing is drawn or
    // the window stands apart from the terminal; a backend that draws on the terminal shows
    // it on its screen instead.
    virtual void StatusLine(const CString& text, const CString& caption);

    // The window's icon at the large or the small size.
    virtual void SetIcon(HWND window, bool big, HICON icon) = 0;
    virtual bool IsIconic(HWND window) = 0;
    // Minimises (true) or restores the window.
    virtual void ShowIconic(HWND window, bool iconic) = 0;
    // Pops the window's system menu up at (x, y) of the screen and waits for a choice, which
    // goes to the window as WM_SYSCOMMAND; nothing where there is no pointer to choose with.
    virtual void ShowSystemMenu(HWND /*window*/, int /*screenX*/, int /*screenY*/) {}
    // The client area in pixels, from (0, 0).
    virtual void GetClientRect(HWND window, tagRECT* rect) = 0;
    virtual int GetSystemMetrics(int index) = 0;
    // A paint context for one WM_PAINT of the window, and drawing into it.
    virtual HDC BeginPaint(HWND window) = 0;
    virtual void EndPaint(HWND window, HDC dc) = 0;
    virtual void DrawIcon(HDC dc, int x, int y, HICON icon) = 0;

    // A descriptor the loops wait on beside their timers, with the poll events to wait for
    // (POLLIN, POLLOUT; 0 or a descriptor of -1: none) and a deadline on CLOCK_MONOTONIC in
    // microseconds (WATCH_NO_DEADLINE: none). The callback gets the events that came, 0 when
    // the deadline passed; a passed deadline is spent by that call, so the owner sets the next
    // with UpdateWatch. The callback runs from whichever loop runs, nested modal loops
    // included, and only records state: it never opens a box or starts a loop. One watch per
    // descriptor. AddWatch returns the watch's id, 0 when the backend has no loop to serve it.
    static constexpr std::uint64_t WATCH_NO_DEADLINE = UINT64_MAX;
    using WatchCallback = std::function<void(short revents)>;
    virtual UINT_PTR AddWatch(int fd, short events, std::uint64_t deadline, WatchCallback callback) = 0;
    // New events and deadline for a watch, as after each time its owner served it.
    virtual void UpdateWatch(UINT_PTR id, short events, std::uint64_t deadline) = 0;
    // The watch is called back no more, from this call on.
    virtual void RemoveWatch(UINT_PTR id) = 0;
};

// The backend in force: the one installed, else one that writes message boxes to standard error.
IWindowBackend& GetWindowBackend();
// Installs `backend` (null restores the default).
void SetWindowBackend(IWindowBackend* backend);
