/*
 * Starts a private dbus-daemon and dbusmock templates for tests. CPrivateBus makes a temporary
 * directory and points the session or system bus address variable at a socket in it. Start writes
 * a config, spawns the daemon and waits until it prints its address. Connection opens an sd-bus
 * client lazily. CBusMock runs a dbusmock template on that bus and uses WaitForName to tell when
 * it has claimed or dropped its name. Call sends one method to the mock and returns an error text,
 * or an empty string on success.
 */
#include "tests/support/PrivateBus.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace darvik::test {

namespace {

// @TYPE@ and @SOCKET@ are filled in by Start. The policy lets any client own any name and send
// anywhere, so a mock can claim well-known service names.
constexpr const char* CONFIG =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>@TYPE@</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    // The search resumes after the inserted text, so a replacement that contains `what` is not
    // replaced again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Starts `argv` with standard output and error into `log` and, when `pipeWrite` is not -1, that
// descriptor as its descriptor 3.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int pipeWrite = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null. Output is appended to the log, and stderr is duplicated from it
    // so both streams share the log.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (pipeWrite >= 0)
        posix_spawn_file_actions_adddup2(&actions, pipeWrite, 3);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0]. On failure pid becomes -1, which End and the callers
    // treat as no process.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void End(pid_t& pid) {
    if (pid <= 0)
        return;
    // SIGKILL, then waitpid to reap the child. Resetting pid makes a second End a no-op.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Debian's interpreter, which python3-dbusmock is installed for, whatever python3 comes first
// on the PATH.
constexpr const char* PYTHON = "/usr/bin/python3";

bool CommandWorks(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

} // namespace

std::string PrivateBusMissing() {
    // The probes run once per process. Their result is cached, and an empty result means both
    // tools are present.
    static const std::string missing = [] {
        if (!CommandWorks("command -v dbus-daemon >/dev/null 2>&1"))
            return std::string("needs dbus-daemon (Debian package dbus-daemon)");
        if (!CommandWorks(std::string(PYTHON) + " -c 'import dbusmock' >/dev/null 2>&1"))
            return std::string("needs python3-dbusmock");
        return std::string();
    }();
    return missing;
}

CPrivateBus::CPrivateBus(Role role)
    : m_role(role), m_variable(role == SYSTEM_BUS ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS") {
    char pattern[] = "/tmp/darvik-bus.XXXXXX";
    // If mkdtemp fails the directory stays empty, and Start then refuses.
    m_directory = mkdtemp(pattern) ? pattern : "";
    m_address = "unix:path=" + m_directory + "/bus";
    const char* old = std::getenv(m_variable.c_str());
    m_hadValue = old != nullptr;
    m_saved = old ? old : "";
    // Anything that opens a bus after this point connects to the private socket. The old value is
    // kept so the destructor can restore or unset it.
    setenv(m_variable.c_str(), m_address.c_str(), 1);
}

CPrivateBus::~CPrivateBus() {
    // The daemon is stopped before the variable is restored and the directory removed.
    Stop();
    if (m_hadValue)
        setenv(m_variable.c_str(), m_saved.c_str(), 1);
    else
        unsetenv(m_variable.c_str());
    std::error_code ignored;
    if (!m_directory.empty())
        std::filesystem::remove_all(m_directory, ignored);
}

std::string CPrivateBus::Start() {
    if (m_directory.empty())
        return "cannot make a directory for the bus";
    // A restart first drops the connection and kills any running daemon.
    Stop();
    const std::string config = m_directory + "/bus.conf";
    std::ofstream(config) << Replace(Replace(CONFIG, "@TYPE@", m_role == SYSTEM_BUS ? "system" : "session"),
                                     "@SOCKET@", m_directory + "/bus");
    // Removes a socket left by an earlier daemon, so the new one can bind the path.
    unlink((m_directory + "/bus").c_str());
    int ready[2];
    // The daemon gets the pipe's write end as descriptor 3 through dup2, which does not keep the
    // close-on-exec flag. --print-address=3 writes there.
    if (pipe2(ready, O_CLOEXEC) != 0)
        return "no pipe";
    const std::string log = m_directory + "/daemon.log";
    m_daemon =
        Spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=3"}, log, ready[1]);
    // With the parent's copy of the write end closed, read returns 0 if the daemon exits without
    // printing.
    close(ready[1]);
    // The daemon prints its address once it listens.
    std::string printed;
    pollfd wait = {ready[0], POLLIN, 0};
    char buffer[256];
    // Reads until a full line arrives. Each poll waits up to 30 s, and the loop ends on a timeout,
    // end of file or error.
    while (m_daemon > 0 && printed.find('\n') == std::string::npos && poll(&wait, 1, 30000) > 0) {
        const ssize_t n = read(ready[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    close(ready[0]);
    if (printed.find('\n') == std::string::npos) {
        End(m_daemon);
        return "dbus-daemon did not start: " + ReadFile(log);
    }
    return {};
}

void CPrivateBus::Stop() {
    if (m_connection != nullptr)
        sd_bus_close_unref(m_connection);
    m_connection = nullptr;
    End(m_daemon);
}

sd_bus* CPrivateBus::Connection() {
    if (m_connection == nullptr && m_daemon > 0) {
        // The client connects only while a daemon runs. Any failed step drops the half-made
        // connection and leaves it null, and the next call tries again.
        if (sd_bus_new(&m_connection) < 0 || sd_bus_set_address(m_connection, m_address.c_str()) < 0 ||
            sd_bus_set_bus_client(m_connection, 1) < 0 || sd_bus_start(m_connection) < 0) {
            sd_bus_unref(m_connection);
            m_connection = nullptr;
        }
    }
    return m_connection;
}

bool CPrivateBus::WaitForName(const char* name, bool owned, int seconds) {
    // Polls every 20 ms, seconds × 50 times in all. A failed NameHasOwner call counts as no owner,
    // so waiting for a release also succeeds when the bus cannot be reached.
    for (int i = 0; i < seconds * 50; ++i) {
        sd_bus* bus = Connection();
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (bus != nullptr &&
            sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", nullptr, &reply, "s", name) >= 0)
            sd_bus_message_read(reply, "b", &has);
        sd_bus_message_unref(reply);
        if ((has != 0) == owned)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string CBusMock::Start() {
    Stop();
    // A template may be given as a file of its own: its log is named after the file.
    const std::string log =
        m_bus.Directory() + "/" + std::filesystem::path(m_template).filename().string() + ".log";
    m_process = Spawn({PYTHON, "-m", "dbusmock",
                       m_bus.GetRole() == CPrivateBus::SYSTEM_BUS ? "--system" : "--session", "--template",
                       m_template},
                      log);
    // The mock counts as started only once it owns m_name. Otherwise its log explains why.
    if (m_process <= 0 || !m_bus.WaitForName(m_name.c_str(), true))
        return "the " + m_template + " mock did not start: " + ReadFile(log);
    return {};
}

void CBusMock::Stop() {
    if (m_process <= 0)
        return;
    End(m_process);
    // Waits until the killed mock's name is released, so a following Start does not see the old
    // owner.
    m_bus.WaitForName(m_name.c_str(), false);
}

std::string CBusMock::Call(const char* path, const char* interface, const char* member, const char* types,
                           ...) {
    sd_bus* bus = m_bus.Connection();
    if (bus == nullptr)
        return "no connection to the bus";
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int result = sd_bus_message_new_method_call(bus, &call, m_name.c_str(), path, interface, member);
    // An empty or null type string sends the call with no arguments.
    if (result >= 0 && types != nullptr && *types != '\0') {
        va_list args;
        va_start(args, types);
        result = sd_bus_message_appendv(call, types, args);
        va_end(args);
    }
    if (result >= 0)
        result = sd_bus_call(bus, call, 0, &error, &reply);
    std::string failure;
    if (result < 0)
        failure = std::string(member) + ": " + (error.message ? error.message : std::strerror(-result));
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return failure;
}

} // namespace darvik::test
