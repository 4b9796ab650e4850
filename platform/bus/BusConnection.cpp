/*
 * Ties an sd-bus connection to the backend's watch loop. Open connects and adds a watch on the bus
 * descriptor, then Rearm sets its events and deadline from what sd-bus reports. Each callback runs
 * Serve, which processes until sd-bus has nothing left, calls the lost handler and closes on
 * failure, and otherwise rearms. OnTick covers a missing watch, a passed deadline and a hold set
 * by HoldUntilTick.
 */
#include "platform/bus/BusConnection.h"

#include "platform/afx/AfxClock.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <poll.h>

bool CBusConnection::Open(std::string& error) {
    // Reopening first drops any earlier bus and its watch.
    Close();
    const int result = m_which == SYSTEM_BUS ? sd_bus_open_system(&m_bus) : sd_bus_open_user(&m_bus);
    if (result < 0) {
        m_bus = nullptr;
        // sd-bus returns a negative errno.
        error = std::strerror(-result);
        return false;
    }
    m_processed = 0;
    // Kept so Close removes the watch from the backend that holds it, even when another backend is
    // installed later.
    m_backend = &GetWindowBackend();
    const int fd = sd_bus_get_fd(m_bus);
    // The lambda captures this, so Close must remove the watch before the object goes. An id of 0
    // means no watch, and OnTick then serves the bus at every tick.
    m_watch = m_backend->AddWatch(fd, 0, IWindowBackend::WATCH_NO_DEADLINE, [this](short) { Serve(); });
    Rearm();
    return true;
}

void CBusConnection::Close() {
    if (m_watch != 0)
        m_backend->RemoveWatch(m_watch);
    m_watch = 0;
    m_backend = nullptr;
    m_deadline = IWindowBackend::WATCH_NO_DEADLINE;
    m_held = false;
    // Without a flush: closing never waits on the bus.
    if (m_bus != nullptr)
        sd_bus_close_unref(m_bus);
    m_bus = nullptr;
}

void CBusConnection::Serve() {
    if (m_bus == nullptr)
        return;
    int result;
    while ((result = sd_bus_process(m_bus, nullptr)) > 0)
        ++m_processed;
    if (result < 0 || !sd_bus_is_open(m_bus)) {
        if (m_lost)
            m_lost();
        // Removing the watch from inside its own callback is allowed: the watch list calls a copy
        // of the callback.
        Close();
        return;
    }
    Rearm();
}

void CBusConnection::Rearm() {
    if (m_bus == nullptr)
        return;
    int events = sd_bus_get_events(m_bus);
    if (sd_bus_get_timeout(m_bus, &m_deadline) < 0)
        m_deadline = IWindowBackend::WATCH_NO_DEADLINE;
    // While held, only POLLOUT is kept, so pending writes go out but arriving messages wake
    // nothing.
    if (m_held && events > 0)
        events &= POLLOUT;
    if (m_watch != 0)
        m_backend->UpdateWatch(m_watch, static_cast<short>(events > 0 ? events : 0), m_deadline);
}

void CBusConnection::OnTick() {
    const bool held = m_held;
    // Cleared before Serve, so the Rearm at its end restores the full events.
    m_held = false;
    if (m_bus != nullptr && (held || m_watch == 0 || AfxMonotonicMicroseconds() >= m_deadline))
        Serve();
}

void CBusConnection::HoldUntilTick() {
    if (m_bus == nullptr)
        return;
    m_held = true;
    Rearm();
}
