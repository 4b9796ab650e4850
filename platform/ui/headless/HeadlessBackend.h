#pragma once
// The window backend for tests: windows are records, nothing is drawn. It keeps the texts and
// timers of its windows and every message box shown, and lets a test deliver messages. A test
// can run actions inside the next modal loop or while the next message box is open, and serve
// the watches where a real loop would.

#include "platform/afx/AfxChart.h"
#include "platform/afx/WatchList.h"
#include "platform/afx/WindowBackend.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CWnd;

class CHeadlessBackend : public IWindowBackend {
public:
    struct Box {
        HWND owner;
        CString text;
        CString caption;
        UINT type;
    };

    CHeadlessBackend();           // installs itself
    ~CHeadlessBackend() override; // restores the default

    HWND CreateDialogWindow(CDialog& dialog, const CDialogTemplate& dialogTemplate, HWND owner) override;
    void DestroyWindow(HWND window) override;
    HWND GetDlgItem(HWND dialog, int id) override;
    void SetText(HWND window, const CString& text) override;
    void SetChart(HWND control, const CChart& chart) override;
    void ShowWindow(HWND window) override;
    int RunModalLoop(HWND window) override;
    void EndModalLoop(HWND window, int result) override;
    bool SetTimer(HWND window, UINT_PTR id, UINT elapse) override;
    void KillTimer(HWND window, UINT_PTR id) override;
    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override;
    void SetIcon(HWND window, bool big, HICON icon) override;
    bool IsIconic(HWND window) override;
    void ShowIconic(HWND window, bool iconic) override;
    void GetClientRect(HWND window, tagRECT* rect) override;
    int GetSystemMetrics(int index) override;
    HDC BeginPaint(HWND window) override;
    void EndPaint(HWND window, HDC dc) override;
    void DrawIcon(HDC dc, int x, int y, HICON icon) override;
    UINT_PTR AddWatch(int fd, short events, std::uint64_t deadline, WatchCallback callback) override;
    void UpdateWatch(UINT_PTR id, short events, std::uint64_t deadline) override;
    void RemoveWatch(UINT_PTR id) override;

    // Runs `actions` inside the next modal loop that starts; a loop whose actions do not end
    // it ends as if closed (IDCANCEL).
    void OnNextModalLoop(std::function<void(HWND)> actions);
    // Runs `actions` while the next message box is open.
    void OnNextBox(std::function<void()> actions);

    // Waits up to `timeoutMs` (0: not at all; cut short by a deadline) for the watches'
    // descriptors, as a loop's wait would, and calls back those with events or a passed
    // deadline. Returns the calls made.
    int ServeWatches(int timeoutMs = 0);

    // Sends WM_TIMER for every timer of `window`.
    void FireTimers(HWND window);
    // Sends the command `id` as a button or key would.
    void Command(HWND window, UINT id);
    // Sends `message` with `wParam` to the window, as its frame would (WM_SYSCOMMAND SC_CLOSE:
    // the close box).
    void Send(HWND window, UINT message, WPARAM wParam);
    // Whether the window's modal loop was ended.
    bool Ended(HWND window) const;

    struct DrawnIcon {
        HWND window;
        int x, y;
        HICON icon;
    };

    // The client size of every window, in pixels, and the size of a large icon.
    void SetClientSize(int width, int height);
    void SetIconSize(int size) { m_iconSize = size; }
    HICON IconOf(HWND window, bool big) const;
    const std::vector<DrawnIcon>& DrawnIcons() const { return m_drawn; }

    const std::vector<Box>& Boxes() const { return m_boxes; }
    int OpenBoxes() const { return m_openBoxes; }
    const CString* TextOf(HWND window) const;
    // The chart last given to a chart control, or null (none given, or no such control).
    const CChart* ChartOf(HWND control) const;
    // How often a chart control was given a chart.
    int ChartsSetOf(HWND control) const;
    // The timers of a window: id to period.
    std::map<UINT_PTR, UINT> TimersOf(HWND window) const;
    bool IsShown(HWND window) const;

private:
    struct Window {
        CWnd* wnd = nullptr;
        int id = 0;
        CString text;
        std::unique_ptr<CChart> chart;
        int chartsSet = 0;
        bool shown = false;
        bool ended = false;
        bool iconic = false;
        HICON bigIcon = nullptr;
        HICON smallIcon = nullptr;
        int result = IDCANCEL;
        std::map<UINT_PTR, UINT> timers;
        std::vector<std::unique_ptr<Window>> controls;
    };
    Window* Find(HWND window) const;

    std::vector<std::unique_ptr<Window>> m_windows;
    std::vector<Box> m_boxes;
    CWatchList m_watches;
    std::deque<std::function<void(HWND)>> m_loopActions;
    std::deque<std::function<void()>> m_boxActions;
    int m_openBoxes = 0;
    int m_clientWidth = 300;
    int m_clientHeight = 70;
    int m_iconSize = 32;
    HWND m_painting = nullptr;
    std::vector<DrawnIcon> m_drawn;
};
