#pragma once
// Puts the plan's warnings on the desktop: org.freedesktop.Notifications' Notify on the session
// bus, over a connection that the main thread's loop serves. Every call is asynchronous. A
// warning that does not reach the desktop (no session bus, no notification service, a call
// that failed or went unanswered, the bus gone) is handed back for a message box.

#include "platform/afx/AfxString.h"
#include "platform/bus/BusConnection.h"

#include <systemd/sd-bus.h>

#include <cstddef>
#include <deque>
#include <list>

class CPlanNotifier {
public:
    CPlanNotifier();
    ~CPlanNotifier();
    CPlanNotifier(const CPlanNotifier&) = delete;
    CPlanNotifier& operator=(const CPlanNotifier&) = delete;

    // Connects to the session bus. A missing bus is not said here: the first warning says it.
    void Start();
    // Forgets the calls in flight and ends the connection.
    void Stop();
    // Sends `text` as a notification, `urgent` for the limit itself; connects first when the
    // bus was missing or went away.
    void Notify(const CString& text, bool urgent);
    // Every 500 ms: the calls' timeouts, and all of the serving where the backend cannot watch
    // the connection.
    void OnTick();
    // The oldest warning that did not reach the desktop; false when none waits.
    bool TakeUndelivered(CString& text);
    // Calls sent and not answered yet.
    std::size_t Pending() const { return m_calls.size(); }
    bool IsConnected() const { return m_bus.IsOpen(); }

private:
    struct SCall {
        CPlanNotifier* notifier = nullptr;
        sd_bus_slot* slot = nullptr;
        CString text;
    };

    // The connection ended: what it still had in flight did not arrive.
    void Lost();
    static int OnReply(sd_bus_message* message, void* data, sd_bus_error* error);

    CBusConnection m_bus;
    std::list<SCall> m_calls; // a list: each call's reply finds its entry by address
    std::deque<CString> m_undelivered;
};
