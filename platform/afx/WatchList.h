#pragma once
// The watches of a window backend whose loop waits in poll(): their ids, descriptors, events
// and deadlines, the poll entries and timeout a wait needs, and the calls back after it.

#include "platform/afx/WindowBackend.h"

#include <poll.h>

#include <cstdint>
#include <vector>

class CWatchList {
public:
    // CLOCK_MONOTONIC in microseconds: the clock of the deadlines.
    static std::uint64_t Now();

    UINT_PTR Add(int fd, short events, std::uint64_t deadline, IWindowBackend::WatchCallback callback);
    void Update(UINT_PTR id, short events, std::uint64_t deadline);
    void Remove(UINT_PTR id);
    bool Empty() const { return m_watches.empty(); }

    // Appends a poll entry for every watch that waits for events on a descriptor.
    void AppendPollFds(std::vector<pollfd>& fds);
    // `timeoutMs` (-1: none), shortened to the next deadline of a watch.
    int TimeoutMs(int timeoutMs) const;
    // Calls back, once each, the watches whose entries (from AppendPollFds, at `fds`) had
    // events, then those whose deadlines have passed. A passed deadline is spent by the call.
    // Returns the calls made.
    int Dispatch(const pollfd* fds);
    // Polls the watches' descriptors for up to `timeoutMs` (also cut short by a deadline) and
    // dispatches; returns the calls made.
    int Serve(int timeoutMs);

private:
    struct Watch {
        UINT_PTR id;
        int fd;
        short events;
        std::uint64_t deadline;
        IWindowBackend::WatchCallback callback;
    };
    Watch* Find(UINT_PTR id);
    // Calls back the watch `id` if it still exists; a passed deadline is spent.
    bool Call(UINT_PTR id, short revents, std::uint64_t now);

    std::vector<Watch> m_watches;
    std::vector<UINT_PTR> m_polled; // the watch of each entry AppendPollFds made
    UINT_PTR m_nextId = 1;
};
