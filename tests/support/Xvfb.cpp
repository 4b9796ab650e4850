/*
 * Starts Xvfb and evilwm as quiet children that get SIGTERM when this process dies, and runs X
 * tools through the shell. Xvfb gets a pipe's write end as descriptor 3 and writes its display
 * number there, up to a newline, which the constructor reads. WindowManager watches the root
 * window's supporting-WM property through RunOnDisplay until the manager shows up, and on
 * destruction until it is gone. Stop sends SIGTERM and reaps the child.
 */
#include "tests/support/Xvfb.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace darvik::test {

namespace {

constexpr int START_TIMEOUT_MS = 30000;
constexpr int DISPLAY_FD = 3;

// Starts `args` with its output discarded; it is sent SIGTERM when this process ends. `keepFd`
// (if not -1) is passed on as descriptor 3.
pid_t SpawnQuietly(const std::vector<std::string>& args, int keepFd) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Set before the parent check: if the parent died between fork and prctl, getppid differs and
    // the child quits rather than outlive it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // The pipe is made O_CLOEXEC; when it already is descriptor 3, dup2 would do nothing and keep
    // that flag, so the flag is cleared instead.
    if (keepFd == DISPLAY_FD)
        fcntl(DISPLAY_FD, F_SETFD, 0);
    else if (keepFd >= 0)
        dup2(keepFd, DISPLAY_FD);
    execvp(argv[0], argv.data());
    _exit(127);
}

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    // Retries the wait when a signal interrupts it, so the child is reaped.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

Xvfb::Xvfb(int dpi) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "cannot make a pipe for Xvfb";
        return;
    }
    // The server picks a free display and writes its number once it accepts connections.
    m_pid = SpawnQuietly({"Xvfb", "-displayfd", std::to_string(DISPLAY_FD), "-noreset", "-nolisten", "tcp",
                          "-screen", "0", "1280x1024x24", "-dpi", std::to_string(dpi)},
                         fds[1]);
    // Closing the parent's copy lets the read see end of file if the server exits without writing.
    close(fds[1]);
    std::string number;
    pollfd readable = {fds[0], POLLIN, 0};
    char c = 0;
    // Each byte waits at most 30 s; the loop ends on a newline, end of file, a timeout or an
    // error.
    while (m_pid > 0 && poll(&readable, 1, START_TIMEOUT_MS) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // Only digits ended by a newline count: "99\n" gives ":99".
    if (m_pid <= 0 || c != '\n' || number.empty()) {
        m_error = "Xvfb did not start (is the xvfb package installed?)";
        if (m_pid > 0)
            Stop(m_pid);
        m_pid = -1;
        return;
    }
    m_display = ":" + number;
}

Xvfb::~Xvfb() {
    if (m_pid > 0)
        Stop(m_pid);
}

namespace {

bool HasWindowManager(const std::string& display) {
    // Holds once xprop prints a window id for the property, which the manager sets on the root
    // window.
    return RunOnDisplay(display, "xprop -root _NET_SUPPORTING_WM_CHECK").output.find("window id") !=
           std::string::npos;
}

bool WaitFor(const std::string& display, bool present) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    while (HasWindowManager(display) != present) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

WindowManager::WindowManager(const std::string& display) : m_display(display) {
    // The built-in "fixed" font: the server may have no other.
    m_pid = SpawnQuietly({"evilwm", "-display", display, "-fn", "fixed"}, -1);
    if (m_pid <= 0 || !WaitFor(display, true))
        m_error = "evilwm did not start (is the evilwm package installed?)";
}

WindowManager::~WindowManager() {
    if (m_pid <= 0)
        return;
    Stop(m_pid);
    // It takes its properties off the root window as it goes; later windows see no manager.
    WaitFor(m_display, false);
}

CommandResult RunOnDisplay(const std::string& display, const std::string& command) {
    // Standard error is discarded, so output holds only standard output.
    const std::string line = "DISPLAY=" + display + " LC_ALL=C.UTF-8 " + command + " 2>/dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return {-1, {}};
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // A command ended by a signal also gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string ToolsMissing(std::initializer_list<const char*> tools) {
    std::string missing;
    for (const char* tool : tools) {
        const std::string check = std::string("command -v ") + tool + " >/dev/null 2>&1";
        if (std::system(check.c_str()) != 0)
            missing += std::string(missing.empty() ? "" : ", ") + tool;
    }
    // For missing xprop and xdo this gives "needs xprop, xdo on PATH".
    return missing.empty() ? std::string() : "needs " + missing + " on PATH";
}

} // namespace darvik::test
