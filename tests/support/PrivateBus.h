#pragma once
// A D-Bus daemon of the test's own, on a socket in a directory of its own, given to the code
// under test as the system or the session bus through the environment; and mock services from
// python3-dbusmock's templates on it. The test talks to the mocks over a connection of its own.

#include <systemd/sd-bus.h>

#include <string>
#include <sys/types.h>

namespace darvik::test {

// Empty when dbus-daemon and python3-dbusmock are at hand, else what is missing.
std::string PrivateBusMissing();

class CPrivateBus {
public:
    enum Role { SYSTEM_BUS, SESSION_BUS };

    explicit CPrivateBus(Role role);
    // Stops the daemon and restores the environment.
    ~CPrivateBus();
    CPrivateBus(const CPrivateBus&) = delete;
    CPrivateBus& operator=(const CPrivateBus&) = delete;

    // Starts the daemon, again at the same address after Stop; empty when it runs, else why not.
    std::string Start();
    // The bus goes away: the daemon is killed, every connection to it ends.
    void Stop();
    Role GetRole() const { return m_role; }
    const std::string& Address() const { return m_address; }
    const std::string& Directory() const { return m_directory; }

    // The test's own connection, opened at the first use after each Start; blocking calls.
    sd_bus* Connection();
    // Waits, at most `seconds`, until `name` has an owner (or, with `owned` false, none).
    bool WaitForName(const char* name, bool owned, int seconds = 30);

private:
    Role m_role;
    std::string m_directory;
    std::string m_address;
    std::string m_variable;
    std::string m_saved;
    bool m_hadValue = false;
    pid_t m_daemon = -1;
    sd_bus* m_connection = nullptr;
};

// A service of python3-dbusmock's template `templateName` on the private bus, owning `name`.
class CBusMock {
public:
    CBusMock(CPrivateBus& bus, std::string templateName, std::string name)
        : m_bus(bus), m_template(std::move(templateName)), m_name(std::move(name)) {}
    ~CBusMock() { Stop(); }
    CBusMock(const CBusMock&) = delete;
    CBusMock& operator=(const CBusMock&) = delete;

    // Starts it and waits until it owns its name; empty then, else why not (with its output).
    std::string Start();
    // Ends it and waits until its name has gone.
    void Stop();
    // Calls `member` of `interface` on the mock's object `path`; `types` and the arguments
    // after it as sd_bus_message_append takes them. Empty on success, else the error.
    std::string Call(const char* path, const char* interface, const char* member, const char* types, ...);

private:
    CPrivateBus& m_bus;
    std::string m_template;
    std::string m_name;
    pid_t m_process = -1;
};

} // namespace darvik::test
