/*
 * Keeps each watch as a heap record whose address is the data of its FLTK descriptor callbacks and
 * its timeout. Add, Update and Remove go through Arm and Disarm, so that what FLTK has registered
 * follows the record's fd, events and deadline. Each trigger goes through Call, which spends a
 * passed deadline and then calls a copy of the callback.
 */
#include "platform/ui/fltk/FltkWatches.h"

#include "platform/afx/WatchList.h"

#include <FL/Fl.H>

#include <algorithm>
#include <poll.h>

CFltkWatches::~CFltkWatches() {
    for (const auto& watch : m_watches)
        Disarm(*watch);
}

UINT_PTR CFltkWatches::Add(int fd, short events, std::uint64_t deadline,
                           IWindowBackend::WatchCallback callback) {
    // An empty callback is refused with 0. The ids handed out start at 1, so 0 means no watch.
    if (!callback)
        return 0;
    m_watches.push_back(
        std::make_unique<Watch>(Watch{this, m_nextId++, fd, events, deadline, std::move(callback)}));
    // The record is armed only once it sits in the vector, where unique_ptr keeps its address
    // fixed for FLTK.
    Arm(*m_watches.back());
    return m_watches.back()->id;
}

CFltkWatches::Watch* CFltkWatches::Find(UINT_PTR id) const {
    auto found = std::find_if(m_watches.begin(), m_watches.end(), [&](const auto& w) { return w->id == id; });
    return found != m_watches.end() ? found->get() : nullptr;
}

void CFltkWatches::Update(UINT_PTR id, short events, std::uint64_t deadline) {
    Watch* watch = Find(id);
    if (watch == nullptr)
        return;
    // Disarm comes first, so the old events or deadline leave no registration behind.
    Disarm(*watch);
    watch->events = events;
    watch->deadline = deadline;
    Arm(*watch);
}

void CFltkWatches::Remove(UINT_PTR id) {
    std::erase_if(m_watches, [&](const auto& w) {
        if (w->id != id)
            return false;
        Disarm(*w);
        return true;
    });
}

void CFltkWatches::Arm(Watch& watch) {
    if (watch.fd >= 0 && (watch.events & POLLIN))
        Fl::add_fd(watch.fd, FL_READ, OnReadable, &watch);
    if (watch.fd >= 0 && (watch.events & POLLOUT))
        Fl::add_fd(watch.fd, FL_WRITE, OnWritable, &watch);
    if (watch.deadline != IWindowBackend::WATCH_NO_DEADLINE) {
        const std::uint64_t now = CWatchList::Now();
        // The distance to the deadline is divided by 1e6 to give seconds: 250000 ahead gives 0.25
        // s. A deadline already past gives a timeout of 0.
        const double seconds = watch.deadline > now ? (watch.deadline - now) / 1e6 : 0.0;
        Fl::add_timeout(seconds, OnDeadline, &watch);
    }
}

void CFltkWatches::Disarm(Watch& watch) {
    if (watch.fd >= 0)
        Fl::remove_fd(watch.fd, FL_READ | FL_WRITE);
    Fl::remove_timeout(OnDeadline, &watch);
}

void CFltkWatches::Call(Watch& watch, short revents) {
    // A deadline that has passed is spent by this call too.
    if (revents != 0 && watch.deadline <= CWatchList::Now()) {
        // The timeout is dropped as well, so the spent deadline is not reported a second time.
        watch.deadline = IWindowBackend::WATCH_NO_DEADLINE;
        Fl::remove_timeout(OnDeadline, &watch);
    }
    // A copy: the callback may remove its own watch.
    const IWindowBackend::WatchCallback callback = watch.callback;
    callback(revents);
}

void CFltkWatches::OnReadable(int, void* data) {
    Call(*static_cast<Watch*>(data), POLLIN);
}

void CFltkWatches::OnWritable(int, void* data) {
    Call(*static_cast<Watch*>(data), POLLOUT);
}

void CFltkWatches::OnDeadline(void* data) {
    // FLTK has dropped the timeout before calling this.
    auto* watch = static_cast<Watch*>(data);
    // The deadline is marked spent before Call, so Call's check skips it. revents 0 tells the
    // callback that the deadline passed.
    watch->deadline = IWindowBackend::WATCH_NO_DEADLINE;
    Call(*watch, 0);
}
