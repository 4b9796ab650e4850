#pragma once
// A stand-in for the panel's org.kde.StatusNotifierWatcher on a private session bus
// (python3-dbusmock with the template status_notifier_watcher.py): which items registered
// with it, and how often.

#include "tests/support/PrivateBus.h"

#include <string>
#include <vector>

namespace darvik::test {

class CStatusNotifierWatcherMock {
public:
    explicit CStatusNotifierWatcherMock(CPrivateBus& bus) : m_bus(bus), m_mock(bus, TEMPLATE, NAME) {}

    std::string Start() { return m_mock.Start(); }
    void Stop() { m_mock.Stop(); }
    // The services of the RegisterStatusNotifierItem calls since the start, oldest first.
    std::vector<std::string> Registrations();

    static constexpr const char* NAME = "org.kde.StatusNotifierWatcher";
    static constexpr const char* TEMPLATE = DARVIK_WATCHER_TEMPLATE;

private:
    CPrivateBus& m_bus;
    CBusMock m_mock;
};

} // namespace darvik::test
