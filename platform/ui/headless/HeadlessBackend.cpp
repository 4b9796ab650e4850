/*
 * Implements the window backend for tests with plain records. Each dialog is a heap Window holding
 * one Window per template item, and a handle is simply a record's address. Find searches dialogs
 * and then their controls, so most calls given an unknown or destroyed handle do nothing or return
 * a neutral value. Modal loops and message boxes never wait: they run the next queued test action
 * and return, and watches go to a CWatchList that the test serves by calling ServeWatches.
 */
#include "platform/ui/headless/HeadlessBackend.h"

#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxGdi.h"
#include "platform/afx/AfxResource.h"

#include <algorithm>

CHeadlessBackend::CHeadlessBackend() {
    // Installs this backend for the object's lifetime; the destructor passes null to
    // SetWindowBackend.
    SetWindowBackend(this);
}

CHeadlessBackend::~CHeadlessBackend() {
    SetWindowBackend(nullptr);
}

CHeadlessBackend::Window* CHeadlessBackend::Find(HWND window) const {
    // Linear search: each dialog, then that dialog's controls. Controls created here never have
    // controls of their own.
    for (const auto& dialog : m_windows) {
        if (reinterpret_cast<HWND>(dialog.get()) == window)
            return dialog.get();
        for (const auto& control : dialog->controls)
            if (reinterpret_cast<HWND>(control.get()) == window)
                return control.get();
    }
    return nullptr;
}

HWND CHeadlessBackend::CreateDialogWindow(CDialog& dialog, const CDialogTemplate& dialogTemplate, HWND) {
    auto window = std::make_unique<Window>();
    window->wnd = &dialog;
    window->id = static_cast<int>(dialogTemplate.id);
    window->text = dialogTemplate.caption;
    for (int i = 0; i < dialogTemplate.itemCount; ++i) {
        auto control = std::make_unique<Window>();
        control->id = dialogTemplate.items[i].id;
        // A template item without text gets an empty string rather than null.
        control->text = dialogTemplate.items[i].text ? dialogTemplate.items[i].text : "";
        window->controls.push_back(std::move(control));
    }
    m_windows.push_back(std::move(window));
    // The record's address is the handle, valid until DestroyWindow erases it; unique_ptr keeps it
    // fixed as the vector grows.
    return reinterpret_cast<HWND>(m_windows.back().get());
}

void CHeadlessBackend::DestroyWindow(HWND window) {
    // Only dialogs are erased, together with their controls. A control handle matches nothing
    // here.
    std::erase_if(m_windows, [&](const auto& w) { return reinterpret_cast<HWND>(w.get()) == window; });
}

HWND CHeadlessBackend::GetDlgItem(HWND dialog, int id) {
    Window* window = Find(dialog);
    if (window == nullptr)
        return nullptr;
    for (const auto& control : window->controls)
        if (control->id == id)
            return reinterpret_cast<HWND>(control.get());
    return nullptr;
}

void CHeadlessBackend::SetText(HWND window, const CString& text) {
    if (Window* w = Find(window))
        w->text = text;
}

void CHeadlessBackend::SetChart(HWND control, const CChart& chart) {
    if (Window* w = Find(control)) {
        // A copy is kept, so the test sees the chart as it was passed.
        w->chart = std::make_unique<CChart>(chart);
        ++w->chartsSet;
    }
}

const CChart* CHeadlessBackend::ChartOf(HWND control) const {
    Window* w = Find(control);
    return w != nullptr ? w->chart.get() : nullptr;
}

int CHeadlessBackend::ChartsSetOf(HWND control) const {
    Window* w = Find(control);
    return w != nullptr ? w->chartsSet : 0;
}

void CHeadlessBackend::ShowWindow(HWND window) {
    if (Window* w = Find(window))
        w->shown = true;
}

int CHeadlessBackend::RunModalLoop(HWND window) {
    Window* w = Find(window);
    if (w == nullptr)
        return -1;
    if (!m_loopActions.empty()) {
        // The action is taken off the queue before it runs, so a modal loop nested inside it gets
        // the next action.
        auto actions = std::move(m_loopActions.front());
        m_loopActions.pop_front();
        actions(window);
    }
    // The window is looked up again because the action may have destroyed it. A loop that was not
    // ended returns IDCANCEL, as a closed window would.
    w = Find(window);
    return w != nullptr && w->ended ? w->result : IDCANCEL;
}

void CHeadlessBackend::EndModalLoop(HWND window, int result) {
    if (Window* w = Find(window)) {
        w->ended = true;
        w->result = result;
    }
}

bool CHeadlessBackend::SetTimer(HWND window, UINT_PTR id, UINT elapse) {
    Window* w = Find(window);
    if (w == nullptr)
        return false;
    // Setting an existing id replaces its period.
    w->timers[id] = elapse;
    return true;
}

void CHeadlessBackend::KillTimer(HWND window, UINT_PTR id) {
    if (Window* w = Find(window))
        w->timers.erase(id);
}

int CHeadlessBackend::MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) {
    m_boxes.push_back({owner, text, caption, type});
    // Counts the boxes open at the same moment, nested ones included, while their actions run.
    ++m_openBoxes;
    if (!m_boxActions.empty()) {
        auto actions = std::move(m_boxActions.front());
        m_boxActions.pop_front();
        actions();
    }
    --m_openBoxes;
    // Every box answers IDOK, whatever its type.
    return IDOK;
}

void CHeadlessBackend::OnNextModalLoop(std::function<void(HWND)> actions) {
    m_loopActions.push_back(std::move(actions));
}

void CHeadlessBackend::OnNextBox(std::function<void()> actions) {
    m_boxActions.push_back(std::move(actions));
}

void CHeadlessBackend::FireTimers(HWND window) {
    Window* w = Find(window);
    // Controls have no CWnd, so only dialogs get timer messages.
    if (w == nullptr || w->wnd == nullptr)
        return;
    CWnd* target = w->wnd;
    // The ids are copied first because a WM_TIMER handler may kill timers, which would break
    // iteration over the map.
    std::vector<UINT_PTR> ids;
    for (const auto& [id, elapse] : w->timers)
        ids.push_back(id);
    for (UINT_PTR id : ids)
        target->SendMessage(WM_TIMER, id, 0);
}

void CHeadlessBackend::Command(HWND window, UINT id) {
    Window* w = Find(window);
    if (w != nullptr && w->wnd != nullptr)
        w->wnd->SendMessage(WM_COMMAND, id, 0);
}

void CHeadlessBackend::Send(HWND window, UINT message, WPARAM wParam) {
    Window* w = Find(window);
    if (w != nullptr && w->wnd != nullptr)
        w->wnd->SendMessage(message, wParam, 0);
}

bool CHeadlessBackend::Ended(HWND window) const {
    Window* w = Find(window);
    return w != nullptr && w->ended;
}

const CString* CHeadlessBackend::TextOf(HWND window) const {
    Window* w = Find(window);
    return w ? &w->text : nullptr;
}

std::map<UINT_PTR, UINT> CHeadlessBackend::TimersOf(HWND window) const {
    Window* w = Find(window);
    return w ? w->timers : std::map<UINT_PTR, UINT>{};
}

bool CHeadlessBackend::IsShown(HWND window) const {
    Window* w = Find(window);
    return w != nullptr && w->shown;
}

void CHeadlessBackend::SetIcon(HWND window, bool big, HICON icon) {
    if (Window* w = Find(window))
        (big ? w->bigIcon : w->smallIcon) = icon;
}

HICON CHeadlessBackend::IconOf(HWND window, bool big) const {
    Window* w = Find(window);
    return w == nullptr ? nullptr : (big ? w->bigIcon : w->smallIcon);
}

bool CHeadlessBackend::IsIconic(HWND window) {
    Window* w = Find(window);
    return w != nullptr && w->iconic;
}

void CHeadlessBackend::ShowIconic(HWND window, bool iconic) {
    if (Window* w = Find(window))
        w->iconic = iconic;
}

void CHeadlessBackend::SetClientSize(int width, int height) {
    m_clientWidth = width;
    m_clientHeight = height;
}

// Every known window reports the one size set through SetClientSize, 300 by 70 unless set; an
// unknown window gets an empty rect.
void CHeadlessBackend::GetClientRect(HWND window, RECT* rect) {
    *rect = Find(window) ? RECT{0, 0, m_clientWidth, m_clientHeight} : RECT{0, 0, 0, 0};
}

int CHeadlessBackend::GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return m_iconSize;
    case SM_CXSMICON:
    case SM_CYSMICON:
        // Small icons are half the large size: 32 gives 16.
        return m_iconSize / 2;
    default:
        return 0;
    }
}

HDC CHeadlessBackend::BeginPaint(HWND window) {
    m_painting = window;
    // The handle doubles as the DC, so DrawIcon can record which window it drew on.
    return reinterpret_cast<HDC>(window);
}

void CHeadlessBackend::EndPaint(HWND, HDC) {
    m_painting = nullptr;
}

void CHeadlessBackend::DrawIcon(HDC dc, int x, int y, HICON icon) {
    m_drawn.push_back({reinterpret_cast<HWND>(dc), x, y, icon});
}

UINT_PTR CHeadlessBackend::AddWatch(int fd, short events, std::uint64_t deadline, WatchCallback callback) {
    return m_watches.Add(fd, events, deadline, std::move(callback));
}

void CHeadlessBackend::UpdateWatch(UINT_PTR id, short events, std::uint64_t deadline) {
    m_watches.Update(id, events, deadline);
}

void CHeadlessBackend::RemoveWatch(UINT_PTR id) {
    m_watches.Remove(id);
}

// Watches are served only when a test calls this.
int CHeadlessBackend::ServeWatches(int timeoutMs) {
    return m_watches.Serve(timeoutMs);
}
