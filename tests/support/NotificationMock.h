#pragma once
// python3-dbusmock's notification daemon on a private session bus: the Notify calls it got,
// and a Notify that fails or answers late.

#include "tests/support/PrivateBus.h"

#include <string>
#include <vector>

namespace darvik::test {

// What one Notify call carried.
struct CNotifyCall {
    std::string appName;
    std::string icon;
    std::string summary;
    std::string body;
    int urgency = -1; // the "urgency" hint, -1 without one
    std::string desktopEntry;
    int timeout = 0;
};

class CNotificationMock {
public:
    explicit CNotificationMock(CPrivateBus& bus) : m_bus(bus), m_mock(bus, "notification_daemon", NAME) {}

    // Starts it and waits until it owns its name; empty then, else why not.
    std::string Start() { return m_mock.Start(); }
    void Stop() { m_mock.Stop(); }
    // The Notify calls so far, oldest first; empty also when they cannot be read.
    std::vector<CNotifyCall> Calls();
    // From now on Notify answers with an error.
    std::string FailNotify();
    // From now on Notify takes `seconds` before it answers.
    std::string DelayNotify(int seconds);

    static constexpr const char* NAME = "org.freedesktop.Notifications";

private:
    CPrivateBus& m_bus;
    CBusMock m_mock;
};

} // namespace darvik::test
