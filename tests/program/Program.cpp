/*
 * Starts a program as a child process with standard input and output on /dev/null and standard
 * error captured in a temporary file, then lets tests signal it, poll it and reap it. The child
 * applies its own environment changes and working directory before exec, so the test process
 * itself is left unchanged. Errors rereads the captured file at any moment, so a test can watch
 * the child's output grow while the child still runs. Wait and Running both reap with wait4,
 * record the peak resident size and set m_pid to -1, after which Signal, Wait and the destructor
 * leave that process alone.
 */
#include "tests/program/Program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace darvik::test {

// A single path becomes argv[0] with no further arguments.
CProgram::CProgram(const std::string& path, const std::string& directory,
                   const std::vector<std::string>& environment)
    : CProgram(std::vector<std::string>{path}, directory, environment) {}

CProgram::CProgram(const std::vector<std::string>& command, const std::string& directory,
                   const std::vector<std::string>& environment) {
    // The pointers point into the strings of `command`, which outlive the execv call below.
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // mkstemp fills in the Xs and creates the file; only its name is kept, and the child reopens
    // it with O_TRUNC as its standard error.
    char errors[] = "/tmp/darvik-program-XXXXXX";
    int fd = mkstemp(errors);
    if (fd < 0)
        return;
    close(fd);
    m_errors = errors;
    m_pid = fork();
    if (m_pid != 0)
        return;
    // The child: only async-signal-safe calls would be strictly right here, but the test
    // process has no other thread that holds a lock at this point.
    for (const std::string& entry : environment) {
        // An entry without '=' unsets the variable, as "DISPLAY" in ServiceEnvironment does;
        // otherwise the split is at the first '=', so "A=b=c" sets A to "b=c".
        std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
            unsetenv(entry.c_str());
        else
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    int in = open("/dev/null", O_RDONLY);
    int err = open(m_errors.c_str(), O_WRONLY | O_TRUNC);
    int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setsid(); // no controlling terminal
    // Exit code 126 means chdir failed and 127 means execv returned, and Wait reports either one
    // as the exit status.
    if (!directory.empty() && chdir(directory.c_str()) != 0)
        _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
}

CProgram::~CProgram() {
    if (Running()) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (!m_errors.empty())
        unlink(m_errors.c_str());
}

void CProgram::Signal(int signal) const {
    if (m_pid > 0)
        kill(m_pid, signal);
}

// Wait polls every 20 ms without blocking until the child is reaped or the deadline passes. It
// returns the exit status, or -1 on a signal death, a timeout or no child. After a timeout m_pid
// stays set, so a later Wait or the destructor can still reap the child.
int CProgram::Wait(double seconds, bool* signaled) {
    if (signaled)
        *signaled = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (m_pid > 0) {
        int status = 0;
        rusage usage{};
        pid_t done = wait4(m_pid, &status, WNOHANG, &usage);
        if (done == m_pid) {
            m_pid = -1;
            // On Linux ru_maxrss is in kilobytes, which the member's name follows.
            m_peakKilobytes = usage.ru_maxrss;
            if (WIFSIGNALED(status) && signaled)
                *signaled = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

bool CProgram::Running() {
    if (m_pid <= 0)
        return false;
    int status = 0;
    rusage usage{};
    // wait4 returns 0 while the child still runs; any result other than m_pid counts as running.
    if (wait4(m_pid, &status, WNOHANG, &usage) != m_pid)
        return true;
    m_pid = -1;
    m_peakKilobytes = usage.ru_maxrss;
    return false;
}

std::string CProgram::Errors() const {
    return ReadText(m_errors);
}

// The bare "DISPLAY" unsets the display, as a service manager would start the program, and the
// profile is looked up under directory/config.
std::vector<std::string> ServiceEnvironment(const std::string& directory) {
    return {"DISPLAY", "XDG_CONFIG_HOME=" + directory + "/config"};
}

std::vector<std::string> AppsEnvironment(const std::string& socket, const std::string& dataHome) {
    return {"DARVIK_APPS_SOCKET=" + socket, "XDG_DATA_HOME=" + dataHome,
            "XDG_DATA_DIRS=" + dataHome + "/none"};
}

ino_t ProfileInode(const std::string& directory) {
    struct stat st {};
    // An inode of 0 means the profile could not be stat'ed, for example because it does not exist.
    return stat((directory + "/config/darvik.ini").c_str(), &st) == 0 ? st.st_ino : 0;
}

void SleepOverCollectionPass() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The search resumes one past each match, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

std::string TodayText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    // "%Y-%m-%d" is 10 characters plus the terminator, which fits in 16.
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Keeps the content up to and including its second CRLF: "1000\r\n2000\r\nrest" gives
// "1000\r\n2000\r\n". With fewer than two line breaks the content is returned whole.
std::string Counts(const std::string& content) {
    std::size_t second = content.find("\r\n");
    std::size_t end = second == std::string::npos ? second : content.find("\r\n", second + 2);
    return end == std::string::npos ? content : content.substr(0, end + 2);
}

void WriteText(const std::string& path, const std::string& text) {
    // Binary mode writes "\r\n" exactly as given, and an existing file is truncated.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace darvik::test
