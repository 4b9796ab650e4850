/*
 * Runs window timers as FLTK timeouts and turns close signals into a call on the event loop. Each
 * timer is a heap record keyed by window and id, and its address is the timeout's data, so Set,
 * Kill and KillAll reach the pending timeout through that pointer. OnTimeout re-arms itself before
 * calling the fire function. CFltkSignals has its handler write a byte into a non-blocking pipe,
 * and FLTK's watch on the read end drains it and calls onSignal from the loop.
 */
#include "platform/ui/fltk/FltkTimers.h"

#include <FL/Fl.H>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Shorter periods would keep the loop busy; the same floor as the system's timers.
constexpr UINT MINIMUM_ELAPSE_MS = 10;

} // namespace

CFltkTimers::CFltkTimers(FireFunction fire) : m_fire(std::move(fire)) {}

// Pending timeouts hold raw pointers to the records, so they are removed before the vector frees
// them; otherwise FLTK would call back into freed memory.
CFltkTimers::~CFltkTimers() {
    for (const auto& timer : m_timers)
        Fl::remove_timeout(OnTimeout, timer.get());
}

void CFltkTimers::Set(HWND window, UINT_PTR id, UINT elapse) {
    // Periods under the floor are raised: elapse 0 or 5 gives 0.010 s, and 250 gives 0.25 s.
    const double seconds = std::max(elapse, MINIMUM_ELAPSE_MS) / 1000.0;
    auto found = std::find_if(m_timers.begin(), m_timers.end(),
                              [&](const auto& t) { return t->window == window && t->id == id; });
    Timer* timer = nullptr;
    if (found != m_timers.end()) {
        timer = found->get();
        // The old timeout goes before the new one is added, so a restarted timer has one pending
        // timeout and its period starts anew.
        Fl::remove_timeout(OnTimeout, timer);
        timer->seconds = seconds;
    } else {
        // unique_ptr keeps the record's address fixed when the vector grows, since FLTK holds that
        // address.
        m_timers.push_back(std::make_unique<Timer>(Timer{this, window, id, seconds}));
        timer = m_timers.back().get();
    }
    Fl::add_timeout(seconds, OnTimeout, timer);
}

void CFltkTimers::Kill(HWND window, UINT_PTR id) {
    std::erase_if(m_timers, [&](const auto& t) {
        if (t->window != window || t->id != id)
            return false;
        // The timeout is removed before erase_if frees the record it points to.
        Fl::remove_timeout(OnTimeout, t.get());
        return true;
    });
}

void CFltkTimers::KillAll(HWND window) {
    std::erase_if(m_timers, [&](const auto& t) {
        if (t->window != window)
            return false;
        Fl::remove_timeout(OnTimeout, t.get());
        return true;
    });
}

void CFltkTimers::OnTimeout(void* data) {
    // FLTK has dropped the timeout before calling this. Re-arm it first: the handler may run a
    // nested modal loop, and the timer must go on firing inside it.
    auto* timer = static_cast<Timer*>(data);
    Fl::repeat_timeout(timer->seconds, OnTimeout, timer);
    // The handler may kill the timer or destroy the window: nothing of `timer` is used after.
    CFltkTimers* owner = timer->owner;
    const HWND window = timer->window;
    const UINT_PTR id = timer->id;
    owner->m_fire(window, id);
}

namespace {

constexpr int CLOSE_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};
int g_signalWriteFd = -1;
// The handlers in place before, stored in the order of CLOSE_SIGNALS and put back in the
// destructor.
struct sigaction g_previous[std::size(CLOSE_SIGNALS)];

// Only write runs here, which may be called from a signal handler. errno is restored because the
// interrupted code may read it. A full pipe drops the byte, and the bytes already waiting still
// wake the loop.
extern "C" void OnCloseSignal(int signal) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = write(g_signalWriteFd, &byte, 1);
    errno = savedErrno;
}

} // namespace

CFltkSignals::CFltkSignals(std::function<void()> onSignal) : m_onSignal(std::move(onSignal)) {
    int fds[2];
    // Only one instance installs. A second finds g_signalWriteFd set, and one whose pipe fails
    // also stays uninstalled, so Installed returns false for both. O_NONBLOCK keeps the handler
    // from blocking.
    if (g_signalWriteFd >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readFd = fds[0];
    g_signalWriteFd = fds[1];
    Fl::add_fd(m_readFd, FL_READ, OnReadable, this);
    struct sigaction action = {};
    action.sa_handler = OnCloseSignal;
    // With SA_RESTART, calls cut off by the signal resume rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(CLOSE_SIGNALS); ++i)
        sigaction(CLOSE_SIGNALS[i], &action, &g_previous[i]);
}

CFltkSignals::~CFltkSignals() {
    if (m_readFd < 0)
        return;
    for (std::size_t i = 0; i < std::size(CLOSE_SIGNALS); ++i)
        sigaction(CLOSE_SIGNALS[i], &g_previous[i], nullptr);
    Fl::remove_fd(m_readFd);
    close(m_readFd);
    close(g_signalWriteFd);
    g_signalWriteFd = -1;
}

void CFltkSignals::OnReadable(int fd, void* data) {
    unsigned char bytes[64];
    bool received = false;
    // Reads until the non-blocking pipe is empty, so several signals in a row make one onSignal
    // call.
    while (read(fd, bytes, sizeof bytes) > 0)
        received = true;
    if (received)
        static_cast<CFltkSignals*>(data)->m_onSignal();
}
