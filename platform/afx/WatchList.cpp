/*
 * Keeps the watches a poll()-based loop serves and runs one round of its wait. Serve builds the
 * poll entries with AppendPollFds, waits for the caller's timeout cut short by the nearest
 * deadline from TimeoutMs, then hands the results to Dispatch. AppendPollFds records in m_polled
 * which watch owns each entry, so Dispatch must get those same entries, in order, before
 * AppendPollFds runs again. Dispatch calls back watches with events first and overdue ones after,
 * each at most once a round, through Call, which spends a passed deadline.
 */
#include "platform/afx/WatchList.h"

#include <algorithm>
#include <time.h>

namespace {

// The longest wait a deadline alone imposes: 60000 ms, one minute, after which TimeoutMs is worked
// out again.
constexpr std::uint64_t LONGEST_WAIT_MS = 60000;

} // namespace

std::uint64_t CWatchList::Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds times 1,000,000 plus nanoseconds over 1000: 2 s and 1,500,000 ns give 2,001,500 µs.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

UINT_PTR CWatchList::Add(int fd, short events, std::uint64_t deadline,
                         IWindowBackend::WatchCallback callback) {
    // An empty callback is refused with 0, an id Add never hands out otherwise because ids start
    // at 1.
    if (!callback)
        return 0;
    const UINT_PTR id = m_nextId++;
    m_watches.push_back(Watch{id, fd, events, deadline, std::move(callback)});
    return id;
}

CWatchList::Watch* CWatchList::Find(UINT_PTR id) {
    // The address returned holds only until m_watches changes, since push_back or erase may move
    // its elements.
    auto found = std::find_if(m_watches.begin(), m_watches.end(), [&](const Watch& w) { return w.id == id; });
    return found != m_watches.end() ? &*found : nullptr;
}

void CWatchList::Update(UINT_PTR id, short events, std::uint64_t deadline) {
    if (Watch* watch = Find(id)) {
        watch->events = events;
        watch->deadline = deadline;
    }
}

void CWatchList::Remove(UINT_PTR id) {
    std::erase_if(m_watches, [&](const Watch& w) { return w.id == id; });
}

void CWatchList::AppendPollFds(std::vector<pollfd>& fds) {
    // Dispatch indexes the entries from the pointer it gets, so a caller with earlier entries must
    // pass the address of the first one appended here.
    m_polled.clear();
    for (const Watch& watch : m_watches) {
        // A watch with no descriptor or no events waits only for its deadline: it gets no entry
        // but still counts in TimeoutMs and Dispatch.
        if (watch.fd < 0 || watch.events == 0)
            continue;
        fds.push_back(pollfd{watch.fd, watch.events, 0});
        m_polled.push_back(watch.id);
    }
}

int CWatchList::TimeoutMs(int timeoutMs) const {
    std::uint64_t next = IWindowBackend::WATCH_NO_DEADLINE;
    for (const Watch& watch : m_watches)
        next = std::min(next, watch.deadline);
    // No watch has a deadline: the caller's timeout stands as given.
    if (next == IWindowBackend::WATCH_NO_DEADLINE)
        return timeoutMs;
    const std::uint64_t now = Now();
    // Rounded up: a wait that ends before the deadline would only wait again.
    const std::uint64_t left = next > now ? std::min((next - now + 999) / 1000, LONGEST_WAIT_MS) : 0;
    // left is at most 60000, so the cast fits; a deadline 2,500 µs ahead gives (2500 + 999) / 1000
    // = 3 ms, and a passed one gives 0, so poll returns at once.
    const int deadlineMs = static_cast<int>(left);
    // -1 means no limit of the caller's, so the deadline alone decides; otherwise the shorter
    // wins, 500 and 3 giving 3.
    return timeoutMs < 0 ? deadlineMs : std::min(timeoutMs, deadlineMs);
}

bool CWatchList::Call(UINT_PTR id, short revents, std::uint64_t now) {
    Watch* watch = Find(id);
    if (watch == nullptr)
        return false;
    // Spent before the call, so a deadline the callback sets with Update is not wiped afterwards.
    if (watch->deadline <= now)
        watch->deadline = IWindowBackend::WATCH_NO_DEADLINE;
    // A copy: the callback may remove its own watch.
    const IWindowBackend::WatchCallback callback = watch->callback;
    callback(revents);
    return true;
}

int CWatchList::Dispatch(const pollfd* fds) {
    if (m_watches.empty())
        return 0;
    const std::uint64_t now = Now();
    // Mostly the wait ended for a timer of the loop: then nothing is called and nothing copied.
    const bool ready =
        std::any_of(fds, fds + m_polled.size(), [](const pollfd& entry) { return entry.revents != 0; });
    if (!ready && std::none_of(m_watches.begin(), m_watches.end(),
                               [&](const Watch& watch) { return watch.deadline <= now; }))
        return 0;
    // The lists are taken first: a callback may add, update or remove watches, and a watch
    // added now waits for the next round.
    const std::vector<UINT_PTR> polled = m_polled;
    std::vector<UINT_PTR> called;
    int calls = 0;
    for (std::size_t i = 0; i < polled.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        // False when an earlier callback of this round removed the watch.
        if (Call(polled[i], fds[i].revents, now)) {
            called.push_back(polled[i]);
            ++calls;
        }
    }
    // A watch called for events this round is skipped even when overdue: that call already spent
    // its deadline.
    std::vector<UINT_PTR> due;
    for (const Watch& watch : m_watches)
        if (watch.deadline <= now && std::find(called.begin(), called.end(), watch.id) == called.end())
            due.push_back(watch.id);
    // Ids are gathered first because a callback may add or remove watches while m_watches is being
    // walked.
    for (UINT_PTR id : due)
        calls += Call(id, 0, now) ? 1 : 0;
    return calls;
}

int CWatchList::Serve(int timeoutMs) {
    std::vector<pollfd> fds;
    AppendPollFds(fds);
    const int ready = poll(fds.data(), fds.size(), TimeoutMs(timeoutMs));
    // After a failed wait (an interrupted one, say) no entry counts as ready, yet Dispatch still
    // serves the deadlines that passed.
    if (ready < 0)
        for (pollfd& fd : fds)
            fd.revents = 0;
    return Dispatch(fds.data());
}
