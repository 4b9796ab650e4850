#pragma once
// The window backend over FLTK 1.3 on X11: dialog windows from the templates, message boxes,
// the system menu as a popup, timers and watches served in every modal loop, window icons, and the
// process signals that close the program as its close box would. One backend lives at a time;
// the display it opens stays open until the process ends, for the next backend to use.

#include "platform/afx/WindowBackend.h"

#include <memory>

// The dialog font at one resolution: a dialog unit is averageWidth / 4 pixels across and
// height / 8 pixels down.
struct CDialogFontMetrics {
    int pixelSize;       // the font's size: its points at the resolution
    double averageWidth; // of "A".."Z" and "a".."z"
    int height;          // of a line
};

class CFltkBackend : public IWindowBackend {
public:
    ~CFltkBackend() override;
    CFltkBackend(const CFltkBackend&) = delete;
    CFltkBackend& operator=(const CFltkBackend&) = delete;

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
    void ShowSystemMenu(HWND window, int screenX, int screenY) override;
    void GetClientRect(HWND window, tagRECT* rect) override;
    int GetSystemMetrics(int index) override;
    HDC BeginPaint(HWND window) override;
    void EndPaint(HWND window, HDC dc) override;
    void DrawIcon(HDC dc, int x, int y, HICON icon) override;
    UINT_PTR AddWatch(int fd, short events, std::uint64_t deadline, WatchCallback callback) override;
    void UpdateWatch(UINT_PTR id, short events, std::uint64_t deadline) override;
    void RemoveWatch(UINT_PTR id) override;

    // The screen's resolution in dots per inch.
    double ScreenDpi() const;
    // The dialog font of `pointSize` points at `dpi`.
    CDialogFontMetrics DialogFontMetrics(int pointSize, double dpi) const;

private:
    friend std::unique_ptr<IWindowBackend> CreateFltkBackend();
    CFltkBackend();

    struct State;
    std::unique_ptr<State> m_state;
};

// A backend on the display $DISPLAY names, not yet installed; null when that display cannot be
// opened or another backend of this kind lives. It catches SIGTERM, SIGHUP and SIGINT for as
// long as it lives, and sets LC_CTYPE (only) from the environment.
std::unique_ptr<IWindowBackend> CreateFltkBackend();
