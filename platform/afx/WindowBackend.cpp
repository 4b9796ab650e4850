/*
 * Supplies the defaults of the window seam. The base StatusLine writes "caption: text" to standard
 * error. Until SetWindowBackend installs another backend, a console one stands in: it creates no
 * windows, runs no loops and sets no timers, and it refuses watches. GetWindowBackend returns the
 * installed backend when there is one, else the console one.
 */
#include "platform/afx/WindowBackend.h"

#include <cstdio>

void IWindowBackend::StatusLine(const CString& text, const CString& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
    // Flushed so the line is out before whatever the program does next.
    std::fflush(stderr);
}

namespace {

// Until a toolkit backend is installed, boxes go to standard error, one line each.
class CConsoleBackend : public IWindowBackend {
public:
    HWND CreateDialogWindow(CDialog&, const CDialogTemplate&, HWND) override { return nullptr; }
    void DestroyWindow(HWND) override {}
    HWND GetDlgItem(HWND, int) override { return nullptr; }
    void SetText(HWND, const CString&) override {}
    void SetChart(HWND, const CChart&) override {}
    void ShowWindow(HWND) override {}
    // No loop runs, so the result is -1 at once.
    int RunModalLoop(HWND) override { return -1; }
    void EndModalLoop(HWND, int) override {}
    // False: no timer runs, so no WM_TIMER ever comes.
    bool SetTimer(HWND, UINT_PTR, UINT) override { return false; }
    void KillTimer(HWND, UINT_PTR) override {}
    int MessageBox(HWND, const CString& text, const CString& caption, UINT) override {
        std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
        // Answers IDOK without waiting, as a box with only an OK button would.
        return IDOK;
    }
    void SetIcon(HWND, bool, HICON) override {}
    bool IsIconic(HWND) override { return false; }
    void ShowIconic(HWND, bool) override {}
    void GetClientRect(HWND, tagRECT*) override {}
    int GetSystemMetrics(int) override { return 0; }
    HDC BeginPaint(HWND) override { return nullptr; }
    void EndPaint(HWND, HDC) override {}
    void DrawIcon(HDC, int, int, HICON) override {}
    // Without a loop nothing would serve a watch.
    UINT_PTR AddWatch(int, short, std::uint64_t, WatchCallback) override { return 0; }
    // Nothing to do: AddWatch never hands out an id.
    void UpdateWatch(UINT_PTR, short, std::uint64_t) override {}
    void RemoveWatch(UINT_PTR) override {}
};

CConsoleBackend g_console;
// Not owned: whoever installs a backend keeps it alive while it is in force.
IWindowBackend* g_backend = nullptr;

} // namespace

IWindowBackend& GetWindowBackend() {
    return g_backend ? *g_backend : g_console;
}

void SetWindowBackend(IWindowBackend* backend) {
    // Null brings back the console backend.
    g_backend = backend;
}
