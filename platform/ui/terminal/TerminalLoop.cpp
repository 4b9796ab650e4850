/*
 * Keeps dialogs, their controls and message boxes as records whose addresses serve as their
 * handles, and runs modal loops over them. Each loop turn closes if a close is pending, otherwise
 * presents, waits in poll on the signal pipe, the input and the watches with the next timer as
 * timeout, then fires the due timers. Handlers may destroy windows or start nested loops, so
 * records are found again by handle after each step. A close ends the innermost loop first and the
 * main window last, and every change to a record marks the screen dirty for the next Present.
 */
#include "platform/ui/terminal/TerminalLoop.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxGdi.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <time.h>

namespace {

// A character cell in pixels, for the sizes the window classes ask for.
constexpr int CELL_WIDTH = 8;
constexpr int CELL_HEIGHT = 16;

} // namespace

// Keeps the stack of running loops right however a loop is left, exceptions included.
struct CTerminalLoop::LoopScope {
    CTerminalLoop& loop;
    // LoopsStarted runs before the outermost window is pushed and LoopsEnded after the last one is
    // popped, so a subclass sees an empty stack in both.
    LoopScope(CTerminalLoop& owner, HWND window) : loop(owner) {
        if (loop.m_loops.empty())
            loop.LoopsStarted();
        loop.m_loops.push_back(window);
        loop.Invalidate();
    }
    ~LoopScope() {
        loop.m_loops.pop_back();
        loop.Invalidate();
        if (loop.m_loops.empty())
            loop.LoopsEnded();
    }
    LoopScope(const LoopScope&) = delete;
    LoopScope& operator=(const LoopScope&) = delete;
};

// clock_gettime's seconds and nanoseconds become one nanosecond count from the monotonic clock's
// start, which is all the timers compare.
CTerminalLoop::Clock::time_point CTerminalLoop::Clock::now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

CTerminalLoop::CTerminalLoop(std::vector<int> signals) : m_signals(std::move(signals)) {}

CTerminalLoop::~CTerminalLoop() = default;

// Searches dialogs and boxes, then one level of their controls; a null or unknown handle gives
// null.
CTerminalLoop::Window* CTerminalLoop::Find(HWND window) const {
    if (window == nullptr)
        return nullptr;
    for (const auto& dialog : m_windows) {
        if (Handle(*dialog) == window)
            return dialog.get();
        for (const auto& control : dialog->controls)
            if (Handle(*control) == window)
                return control.get();
    }
    return nullptr;
}

// The dialog record starts hidden until ShowWindow, while every control starts shown; the owner
// handle is not used.
HWND CTerminalLoop::CreateDialogWindow(CDialog& dialog, const CDialogTemplate& dialogTemplate, HWND) {
    auto window = std::make_unique<Window>();
    window->wnd = &dialog;
    window->id = static_cast<int>(dialogTemplate.id);
    window->text = dialogTemplate.caption;
    window->cx = dialogTemplate.cx;
    window->cy = dialogTemplate.cy;
    for (int i = 0; i < dialogTemplate.itemCount; ++i) {
        const CDialogItem& item = dialogTemplate.items[i];
        auto control = std::make_unique<Window>();
        control->kind = item.kind;
        control->id = item.id;
        // A null item text becomes an empty string.
        control->text = item.text ? item.text : "";
        control->x = item.x;
        control->y = item.y;
        control->cx = item.cx;
        control->cy = item.cy;
        control->shown = true;
        window->controls.push_back(std::move(control));
    }
    m_windows.push_back(std::move(window));
    Invalidate();
    // The handle is the record's address, which stays fixed while the unique_ptr owns it, even as
    // m_windows grows.
    return Handle(*m_windows.back());
}

HWND CTerminalLoop::AddBox(const CString& text, const CString& caption, UINT type) {
    auto box = std::make_unique<Window>();
    box->box = true;
    box->text = caption;
    box->message = text;
    box->type = type;
    box->shown = true;
    // IDOK is what the box's loop returns when it is ended without a result of its own, as Close
    // does.
    box->result = IDOK;
    m_windows.push_back(std::move(box));
    Invalidate();
    return Handle(*m_windows.back());
}

// Drops the window's timers before its record so none of them fires for it; erasing a dialog's
// record frees its controls with it.
void CTerminalLoop::DestroyWindow(HWND window) {
    std::erase_if(m_timers, [&](const Timer& timer) { return timer.window == window; });
    std::erase_if(m_windows, [&](const auto& w) { return Handle(*w) == window; });
    Invalidate();
}

HWND CTerminalLoop::GetDlgItem(HWND dialog, int id) {
    Window* window = Find(dialog);
    if (window == nullptr)
        return nullptr;
    for (const auto& control : window->controls)
        if (control->id == id)
            return Handle(*control);
    return nullptr;
}

void CTerminalLoop::SetText(HWND window, const CString& text) {
    Window* w = Find(window);
    // Unchanged text does not mark the screen dirty.
    if (w == nullptr || w->text == text)
        return;
    w->text = text;
    Invalidate();
}

void CTerminalLoop::SetChart(HWND control, const CChart& chart) {
    Window* w = Find(control);
    // Only chart controls take a chart, and an equal chart causes no redraw.
    if (w == nullptr || w->kind != CDialogItem::CHART || w->chart == chart)
        return;
    w->chart = chart;
    Invalidate();
}

void CTerminalLoop::ShowWindow(HWND window) {
    if (Window* w = Find(window)) {
        w->shown = true;
        Invalidate();
    }
}

// Gives -1 for an unknown window. The record is found again on each turn because a handler may
// have destroyed it, in which case the loop returns IDCANCEL.
int CTerminalLoop::RunModalLoop(HWND window) {
    Window* w = Find(window);
    if (w == nullptr)
        return -1;
    LoopScope scope(*this, window);
    while ((w = Find(window)) != nullptr && !w->ended) {
        // While a close is pending the loop closes instead of waiting, then turns again to see
        // whether that ended it.
        if (m_closePending) {
            Close(window);
            continue;
        }
        // Present comes before Wait so every change is on screen before the thread sleeps.
        Present();
        Wait(window);
        FireTimers(window);
    }
    return w != nullptr ? w->result : IDCANCEL;
}

// Only marks the record; its loop sees the mark on its next turn and returns the result.
void CTerminalLoop::EndModalLoop(HWND window, int result) {
    if (Window* w = Find(window)) {
        w->ended = true;
        w->result = result;
    }
}

// Slot 0 is the signal pipe, slot 1 the input (-1 once input is lost, which poll skips), and the
// watches follow from slot 2.
void CTerminalLoop::Wait(HWND loop) {
    m_pollFds.clear();
    m_pollFds.push_back({m_signals.Fd(), POLLIN, 0});
    m_pollFds.push_back({m_inputLost ? -1 : InputFd(), POLLIN, 0});
    m_watches.AppendPollFds(m_pollFds);
    const int ready = poll(m_pollFds.data(), m_pollFds.size(), m_watches.TimeoutMs(TimeoutMs()));
    if (ready < 0)
        return; // a signal interrupted the wait (its byte is in the pipe)
    // The watches' callbacks only record state: none of them ends or starts a loop.
    m_watches.Dispatch(m_pollFds.data() + 2);
    if (ready == 0)
        return; // a timer or a deadline is due
    const pollfd signals = m_pollFds[0];
    const pollfd input = m_pollFds[1];
    // Signals are handled before input, so a close they request stops this wait's input from being
    // read.
    if (signals.revents & POLLIN) {
        for (int signal : m_signals.Take())
            OnSignal(signal);
    }
    if (m_closePending || input.fd < 0)
        return;
    if (input.revents & POLLIN)
        ReadInput(loop);
    // A terminal that went away reports POLLIN with POLLHUP and nothing left to read: it is
    // lost too, or every wait would return at once and the loop would spin.
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL))
        InputLost();
}

UINT_PTR CTerminalLoop::AddWatch(int fd, short events, std::uint64_t deadline, WatchCallback callback) {
    return m_watches.Add(fd, events, deadline, std::move(callback));
}

void CTerminalLoop::UpdateWatch(UINT_PTR id, short events, std::uint64_t deadline) {
    m_watches.Update(id, events, deadline);
}

void CTerminalLoop::RemoveWatch(UINT_PTR id) {
    m_watches.Remove(id);
}

// Gives 0 while a close is pending so the loop turns at once, -1 with no timers, else the time to
// the earliest due timer rounded up and held to 0..60000: due in 2.3 ms gives 3, so the wait never
// ends before the timer is due.
int CTerminalLoop::TimeoutMs() const {
    if (m_closePending)
        return 0;
    if (m_timers.empty())
        return -1;
    const Clock::time_point next =
        std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
            return a.due < b.due;
        })->due;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60000));
}

// An elapse of 0 becomes 1 ms; setting an existing window and id pair again replaces its period
// and restarts it from now.
bool CTerminalLoop::SetTimer(HWND window, UINT_PTR id, UINT elapse) {
    if (Find(window) == nullptr)
        return false;
    const Clock::duration period = std::chrono::milliseconds(std::max<UINT>(elapse, 1));
    const Timer timer{window, id, period, Clock::now() + period};
    auto found = std::find_if(m_timers.begin(), m_timers.end(),
                              [&](const Timer& t) { return t.window == window && t.id == id; });
    if (found != m_timers.end())
        *found = timer;
    else
        m_timers.push_back(timer);
    return true;
}

void CTerminalLoop::KillTimer(HWND window, UINT_PTR id) {
    std::erase_if(m_timers, [&](const Timer& t) { return t.window == window && t.id == id; });
}

void CTerminalLoop::FireTimers(HWND loop) {
    // All timers are compared with one start time, so a timer re-armed here, now due after start,
    // cannot fire twice in one call.
    const Clock::time_point start = Clock::now();
    for (;;) {
        const Window* running = Find(loop);
        if (running == nullptr || running->ended || m_closePending)
            return;
        auto next = m_timers.end();
        // The earliest due timer goes first, so timers fire in the order they became due.
        for (auto t = m_timers.begin(); t != m_timers.end(); ++t)
            if (t->due <= start && (next == m_timers.end() || t->due < next->due))
                next = t;
        if (next == m_timers.end())
            return;
        // A timer that fell behind waits a whole period again rather than firing in a burst.
        next->due += next->period;
        // With period 100 ms, due 1000 and start 1350, due becomes 1100, still behind start, so it
        // is set to 1450.
        if (next->due <= start)
            next->due = start + next->period;
        // Copied before the handler runs, since the handler may change m_timers and leave the
        // iterator dangling.
        const HWND window = next->window;
        const UINT_PTR id = next->id;
        // The handler may start a nested loop, kill timers or destroy windows.
        if (Window* w = Find(window); w != nullptr && w->wnd != nullptr)
            w->wnd->SendMessage(WM_TIMER, id, 0);
    }
}

void CTerminalLoop::OnSignal(int signal) {
    if (signal == SIGTERM || signal == SIGHUP || signal == SIGINT)
        RequestClose();
}

void CTerminalLoop::InputLost() {
    m_inputLost = true;
    RequestClose();
}

void CTerminalLoop::RequestClose() {
    m_terminating = true;
    m_closePending = true;
}

HWND CTerminalLoop::MainWindow() const {
    // The application's main window counts only while it has a record here; otherwise the
    // outermost running loop that is not a box.
    if (CWnd* main = AfxGetMainWnd(); main != nullptr && Find(main->m_hWnd) != nullptr)
        return main->m_hWnd;
    for (HWND loop : m_loops)
        if (const Window* w = Find(loop); w != nullptr && !w->box)
            return loop;
    return nullptr;
}

void CTerminalLoop::Close(HWND loop) {
    Window* w = Find(loop);
    if (w == nullptr)
        return;
    // Closing the main window ends the pending close; above it the flag stays set, so each outer
    // loop closes in turn as control returns to it.
    const bool main = loop == MainWindow();
    if (main)
        m_closePending = false;
    if (w->box) {
        // A box only ends; its result stays IDOK.
        w->ended = true;
        return;
    }
    // A dialog above the main window is cancelled as by Escape, the main window closed as by
    // its system menu; a window that stays open all the same is ended with IDCANCEL.
    w->wnd->SendMessage(main ? WM_SYSCOMMAND : WM_COMMAND, main ? SC_CLOSE : IDCANCEL, 0);
    if (Window* still = Find(loop); still != nullptr && !still->ended)
        EndModalLoop(loop, IDCANCEL);
}

bool CTerminalLoop::TakeDirty() {
    const bool dirty = m_dirty;
    m_dirty = false;
    return dirty;
}

// Converts dialog units to pixels through cells: cx / 4 cells of 8 pixels and cy / 8 rows of 16,
// so cx 200 and cy 96 give 400 by 192; an unknown window gets an empty rectangle.
void CTerminalLoop::GetClientRect(HWND window, RECT* rect) {
    const Window* w = Find(window);
    *rect = w ? RECT{0, 0, w->cx / 4 * CELL_WIDTH, w->cy / 8 * CELL_HEIGHT} : RECT{0, 0, 0, 0};
}

// Fixed icon sizes; every other metric reads 0.
int CTerminalLoop::GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}
