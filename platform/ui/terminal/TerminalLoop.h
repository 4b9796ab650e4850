#pragma once
// What the terminal backend and the no-terminal backend share: windows as records, repeating
// timers, watches, and a modal loop that polls for the next timer, a signal, the input and the
// watches. SIGTERM,
// SIGHUP and SIGINT end the program as a close would: each loop above the main window's ends
// first (boxes closed, dialogs cancelled), then the main window gets SC_CLOSE.

#include "platform/afx/AfxChart.h"
#include "platform/afx/AfxResource.h"
#include "platform/afx/WatchList.h"
#include "platform/afx/WindowBackend.h"
#include "platform/ui/terminal/SignalPipe.h"

#include <chrono>
#include <memory>
#include <vector>

class CWnd;

class CTerminalLoop : public IWindowBackend {
public:
    ~CTerminalLoop() override;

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
    void SetIcon(HWND, bool, HICON) override {}
    // A terminal has nowhere to put a minimised window: it stays as it is.
    bool IsIconic(HWND) override { return false; }
    void ShowIconic(HWND, bool) override {}
    void GetClientRect(HWND window, tagRECT* rect) override;
    int GetSystemMetrics(int index) override;
    HDC BeginPaint(HWND window) override { return reinterpret_cast<HDC>(window); }
    void EndPaint(HWND, HDC) override {}
    void DrawIcon(HDC, int, int, HICON) override {}
    UINT_PTR AddWatch(int fd, short events, std::uint64_t deadline, WatchCallback callback) override;
    void UpdateWatch(UINT_PTR id, short events, std::uint64_t deadline) override;
    void RemoveWatch(UINT_PTR id) override;

protected:
    // A dialog, one of its controls, or a message box.
    struct Window {
        CWnd* wnd = nullptr; // the dialog's object; null for controls and boxes
        bool box = false;
        CDialogItem::Kind kind = CDialogItem::STATIC_TEXT;
        int id = 0;
        CString text;    // a dialog's or box's caption, a control's text
        CString message; // a box's text
        CChart chart;    // a chart control's
        UINT type = 0;   // a box's style
        short x = 0, y = 0, cx = 0, cy = 0;
        bool shown = false;
        bool ended = false;
        int result = IDCANCEL;
        std::vector<std::unique_ptr<Window>> controls;
    };

    // Handles `signals` through a pipe the loop polls.
    explicit CTerminalLoop(std::vector<int> signals);

    // The descriptor whose input the loop waits for too, or -1.
    virtual int InputFd() const { return -1; }
    // Reads what is there on the input; `loop` is the window whose loop runs, the top one.
    virtual void ReadInput(HWND /*loop*/) {}
    // The input reported an error or its end: the program ends as at SIGHUP.
    virtual void InputLost();
    // Brings the screen up to date before the loop waits.
    virtual void Present() {}
    // The outermost loop starts, or has ended.
    virtual void LoopsStarted() {}
    virtual void LoopsEnded() {}
    // A signal arrived; SIGTERM, SIGHUP and SIGINT close the program.
    virtual void OnSignal(int signal);

    // Starts the close: every loop above the main window's ends, then that window is closed.
    void RequestClose();
    // Whether a signal asked the program to end.
    bool Terminating() const { return m_terminating; }

    Window* Find(HWND window) const;
    static HWND Handle(const Window& window) { return reinterpret_cast<HWND>(const_cast<Window*>(&window)); }
    // A shown message-box record; destroyed with DestroyWindow.
    HWND AddBox(const CString& text, const CString& caption, UINT type);
    // The dialogs and boxes, oldest (lowest) first.
    const std::vector<std::unique_ptr<Window>>& Windows() const { return m_windows; }
    // The windows whose loops run, outermost first.
    const std::vector<HWND>& Loops() const { return m_loops; }
    // The window that a close ends last: the application's main window, else the outermost
    // dialog whose loop runs.
    HWND MainWindow() const;
    void Invalidate() { m_dirty = true; }
    // Whether something changed since the last call.
    bool TakeDirty();

private:
    // The monotonic clock of steady_clock, read through the C library's clock_gettime, which
    // the program's tick count reads too: steady_clock::now is code of the C++ library, one
    // more page for every wait to touch.
    struct Clock {
        using duration = std::chrono::nanoseconds;
        using rep = duration::rep;
        using period = duration::period;
        using time_point = std::chrono::time_point<Clock>;
        static constexpr bool is_steady = true;
        static time_point now() noexcept;
    };
    struct Timer {
        HWND window;
        UINT_PTR id;
        Clock::duration period;
        Clock::time_point due;
    };
    struct LoopScope;

    void Wait(HWND loop);
    int TimeoutMs() const;
    // Sends WM_TIMER for each timer that is due, each at most once, while `loop` runs.
    void FireTimers(HWND loop);
    // While a close is pending: ends `loop` if it is above the main window's, else closes
    // the main window.
    void Close(HWND loop);

    CSignalPipe m_signals;
    std::vector<std::unique_ptr<Window>> m_windows;
    std::vector<Timer> m_timers;
    CWatchList m_watches;
    std::vector<pollfd> m_pollFds; // kept from wait to wait
    std::vector<HWND> m_loops;
    bool m_dirty = true;
    bool m_closePending = false;
    bool m_terminating = false;
    bool m_inputLost = false;
};
