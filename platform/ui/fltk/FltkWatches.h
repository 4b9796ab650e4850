#pragma once
// Watches of descriptors and deadlines over FLTK: a descriptor through Fl::add_fd (FL_READ for
// POLLIN, FL_WRITE for POLLOUT), a deadline through a timeout. Both are served by whatever
// event loop runs, nested modal loops, message boxes and popup menus included. FLTK tells only
// readable and writable: a hang-up or an error comes as POLLIN, and each kind of event is a
// call of its own.

#include "platform/afx/WindowBackend.h"

#include <cstdint>
#include <memory>
#include <vector>

class CFltkWatches {
public:
    CFltkWatches() = default;
    ~CFltkWatches();
    CFltkWatches(const CFltkWatches&) = delete;
    CFltkWatches& operator=(const CFltkWatches&) = delete;

    UINT_PTR Add(int fd, short events, std::uint64_t deadline, IWindowBackend::WatchCallback callback);
    void Update(UINT_PTR id, short events, std::uint64_t deadline);
    void Remove(UINT_PTR id);

private:
    struct Watch {
        CFltkWatches* owner;
        UINT_PTR id;
        int fd;
        short events;
        std::uint64_t deadline;
        IWindowBackend::WatchCallback callback;
    };
    Watch* Find(UINT_PTR id) const;
    static void Arm(Watch& watch);
    static void Disarm(Watch& watch);
    // Calls the watch back with `revents`; nothing of `watch` is used after, since the callback
    // may remove it.
    static void Call(Watch& watch, short revents);
    static void OnReadable(int fd, void* data);
    static void OnWritable(int fd, void* data);
    static void OnDeadline(void* data);

    std::vector<std::unique_ptr<Watch>> m_watches;
    UINT_PTR m_nextId = 1;
};
