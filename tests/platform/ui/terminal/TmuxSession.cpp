/*
 * Test helpers that run programs and drive a private tmux server. RunProgram spawns a command with
 * its input from /dev/null, optionally collects its output, and reports its exit status. The file
 * and line helpers read files and captured screens, polling through WaitFor until a condition
 * holds. CTmuxSession sends every tmux command through Tmux, which points it at a socket and a
 * config file inside the session's directory. Start must therefore come first: it writes that
 * config and creates the session named test, which Keys, Resize, Screen and the waits all address.
 */
#include "tests/platform/ui/terminal/TmuxSession.h"

#include "tests/support/WaitFor.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace darvik::test {

int RunProgram(const std::vector<std::string>& argv, std::string* out) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // posix_spawnp needs the argument array to end in a null pointer.
    args.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    // The pipe is close-on-exec, so the child keeps only the copy that dup2 places on its standard
    // output.
    if (out != nullptr && pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out != nullptr)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out != nullptr) {
        // The parent closes its write end so that read sees end-of-file once the child exits.
        // Reading before waitpid keeps a child with more than a pipe's worth of output from
        // blocking.
        close(pipeEnds[1]);
        out->clear();
        char buffer[4096];
        ssize_t got;
        while (spawned == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            out->append(buffer, static_cast<std::size_t>(got));
        close(pipeEnds[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    // A death by signal maps to 128 plus the signal number, as shells report it; an abort (signal
    // 6) gives 134.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char ch : text)
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string WaitFile(const std::string& path, const std::function<bool(const std::string&)>& test,
                     int seconds) {
    std::string content;
    // Returns the last content read, so the caller can test it again after a timeout.
    WaitFor([&] { return test(content = ReadWholeFile(path)); }, std::chrono::seconds(seconds));
    return content;
}

std::string LineWith(const std::string& screen, const std::string& text) {
    std::istringstream lines(screen);
    std::string line;
    while (std::getline(lines, line))
        if (line.find(text) != std::string::npos)
            return line;
    return {};
}

// Empty when tmux -V runs and exits 0; otherwise it holds the reason to skip the test.
std::string TmuxMissing() {
    std::string version;
    if (RunProgram({"tmux", "-V"}, &version) != 0)
        return "needs tmux";
    return {};
}

CTmuxSession::CTmuxSession(std::string dir) : m_dir(std::move(dir)), m_socket(m_dir + "/tmux.socket") {}

CTmuxSession::~CTmuxSession() {
    // kill-server stops the private server, which ends any program still running in its panes.
    if (m_started)
        Tmux({"kill-server"});
}

int CTmuxSession::Tmux(std::vector<std::string> args, std::string* out) {
    // -u forces UTF-8 output, and the socket inside the directory gives each session a server of
    // its own.
    args.insert(args.begin(), {"tmux", "-u", "-S", m_socket, "-f", m_dir + "/tmux.conf"});
    return RunProgram(args, out);
}

bool CTmuxSession::Start(const std::string& command, int width, int height) {
    // With the status line off, the captured screen holds only the pane's rows. remain-on-exit
    // keeps the pane, and its last screen, after the command ends.
    std::ofstream(m_dir + "/tmux.conf") << "set -g default-shell /bin/bash\n"
                                           "set -g default-terminal screen\n"
                                           "set -g status off\n"
                                           "set -g remain-on-exit on\n";
    m_started = Tmux({"new-session", "-d", "-s", "test", "-c", m_dir, "-x", std::to_string(width), "-y",
                      std::to_string(height), command}) == 0;
    return m_started;
}

bool CTmuxSession::Keys(const std::vector<std::string>& keys) {
    for (const std::string& key : keys)
        if (Tmux({"send-keys", "-t", "test", key}) != 0)
            return false;
    return true;
}

bool CTmuxSession::Resize(int width, int height) {
    return Tmux({"resize-window", "-t", "test", "-x", std::to_string(width), "-y", std::to_string(height)}) ==
           0;
}

std::string CTmuxSession::Screen() {
    std::string screen;
    Tmux({"capture-pane", "-p", "-t", "test"}, &screen);
    return screen;
}

std::string CTmuxSession::PaneTitle() {
    std::string title;
    Tmux({"display-message", "-p", "-t", "test", "#{pane_title}"}, &title);
    return title;
}

bool CTmuxSession::WaitScreen(const std::function<bool(const std::string&)>& test, int seconds) {
    // Each capture is kept in m_last, which Last returns for failure messages.
    return WaitFor([&] { return test(m_last = Screen()); }, std::chrono::seconds(seconds));
}

bool CTmuxSession::WaitText(const std::string& text, int seconds) {
    return WaitScreen([&](const std::string& screen) { return screen.find(text) != std::string::npos; },
                      seconds);
}

bool CTmuxSession::WaitGone(const std::string& text, int seconds) {
    return WaitScreen([&](const std::string& screen) { return screen.find(text) == std::string::npos; },
                      seconds);
}

} // namespace darvik::test
