/*
 * Keeps watches in a map by id and serves them only inside RunUntil. Each round checks done, the
 * end and the tick, then polls every watched descriptor at once, waiting until the nearest
 * deadline, tick or end and at most 100 ms. A watch is called back with its revents when it had
 * events, or once its deadline has passed.
 */
#include "tests/support/WatchingBackend.h"

#include "platform/afx/AfxClock.h"

#include <algorithm>
#include <poll.h>
#include <vector>

namespace darvik::test {

UINT_PTR CWatchingBackend::AddWatch(int fd, short events, std::uint64_t deadline, WatchCallback callback) {
    // Returning 0 reports the refusal; real ids start at 1.
    if (fd < 0 || m_refuse)
        return 0;
    m_watches[m_next] = {fd, events, deadline, std::move(callback)};
    return m_next++;
}

void CWatchingBackend::UpdateWatch(UINT_PTR id, short events, std::uint64_t deadline) {
    const auto found = m_watches.find(id);
    if (found != m_watches.end()) {
        found->second.events = events;
        found->second.deadline = deadline;
    }
}

void CWatchingBackend::RemoveWatch(UINT_PTR id) {
    m_watches.erase(id);
}

bool CWatchingBackend::RunUntil(const std::function<bool()>& done, int seconds,
                                const std::function<void()>& tick) {
    const std::uint64_t end = AfxMonotonicMicroseconds() + static_cast<std::uint64_t>(seconds) * 1000000u;
    std::uint64_t nextTick = AfxMonotonicMicroseconds() + 500000u;
    for (;;) {
        if (done())
            return true;
        const std::uint64_t now = AfxMonotonicMicroseconds();
        if (now >= end)
            return false;
        if (tick && now >= nextTick) {
            nextTick = now + 500000u;
            tick();
            // The round starts over, so done is checked again after the tick.
            continue;
        }
        std::vector<UINT_PTR> ids;
        std::vector<pollfd> polled;
        std::uint64_t wake = std::min(end, nextTick);
        for (const auto& [id, watch] : m_watches) {
            ids.push_back(id);
            polled.push_back({watch.fd, watch.events, 0});
            wake = std::min(wake, watch.deadline);
        }
        // Rounds up to whole milliseconds so poll does not wake just before the deadline, and caps
        // at 100 ms so done is checked often: 2500 µs left gives 3 ms.
        const int timeout =
            wake <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((wake - now) / 1000 + 1, 100));
        poll(polled.data(), polled.size(), timeout);
        const std::uint64_t after = AfxMonotonicMicroseconds();
        // A callback may add or remove watches: each is looked up again before it is called.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto found = m_watches.find(ids[i]);
            if (found == m_watches.end())
                continue;
            const short revents = polled[i].revents;
            if (revents != 0 || after >= found->second.deadline) {
                // Copied so the callback still exists even if it removes its own watch.
                WatchCallback callback = found->second.callback;
                callback(revents);
            }
        }
    }
}

} // namespace darvik::test
