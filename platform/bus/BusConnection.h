#pragma once
// A D-Bus connection served by the main thread's loop through the window backend's watches:
// the loop waits on the connection's descriptor and deadline, and the watch's callback
// processes what came and sets the watch to what the connection waits for next. Nothing here
// blocks, and sd-bus callbacks run only from Serve.

#include "platform/afx/WindowBackend.h"

#include <functional>
#include <string>

struct sd_bus;

class CBusConnection {
public:
    enum Bus { SYSTEM_BUS, USER_BUS };

    // `lost` runs from Serve when the connection ends, before it is closed.
    CBusConnection(Bus bus, std::function<void()> lost) : m_which(bus), m_lost(std::move(lost)) {}
    ~CBusConnection() { Close(); }
    CBusConnection(const CBusConnection&) = delete;
    CBusConnection& operator=(const CBusConnection&) = delete;

    // Connects to the bus and watches the connection; false, with the reason, without a bus.
    bool Open(std::string& error);
    void Close();
    bool IsOpen() const { return m_bus != nullptr; }
    sd_bus* Get() const { return m_bus; }

    // Processes everything the connection has, then rearms the watch.
    void Serve();
    // Sets the watch to what the connection waits for: after calls queued outside Serve.
    void Rearm();
    // How many times processing did something (a message taken, a step of the handshake)
    // since the connection was made.
    std::uint64_t Processed() const { return m_processed; }
    // The 500 ms tick: serves the connection when its deadline (a call's timeout) has passed,
    // at every tick when the backend could not watch it, and after HoldUntilTick.
    void OnTick();
    // Stops waiting for what comes in (writing goes on) until the next OnTick, which serves
    // it: the calls a signal just sent brings from its listeners are then taken in at the
    // tick's own wakeup instead of one of their own.
    void HoldUntilTick();

private:
    Bus m_which;
    std::function<void()> m_lost;
    sd_bus* m_bus = nullptr;
    IWindowBackend* m_backend = nullptr;
    UINT_PTR m_watch = 0;
    std::uint64_t m_deadline = IWindowBackend::WATCH_NO_DEADLINE;
    std::uint64_t m_processed = 0;
    bool m_held = false;
};
