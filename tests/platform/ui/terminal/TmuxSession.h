#pragma once
// Driving a program in a terminal: a tmux server of the test's own (its socket and settings in
// a directory the test gives) runs one session, takes keys and hands out the screen's text.
// And the small process and file helpers the terminal tests share.

#include <functional>
#include <string>
#include <vector>

namespace darvik::test {

// Empty when tmux can be run, else why not.
std::string TmuxMissing();

class CTmuxSession {
public:
    // Nothing runs until Start; `dir` holds the socket, the settings, and is the session's
    // working directory.
    explicit CTmuxSession(std::string dir);
    // Ends the server and whatever still runs in it.
    ~CTmuxSession();
    CTmuxSession(const CTmuxSession&) = delete;
    CTmuxSession& operator=(const CTmuxSession&) = delete;

    // Runs `command` with bash in a window of width x height cells, TERM=screen. The pane
    // stays after the command ends, showing its last screen.
    bool Start(const std::string& command, int width, int height);
    // Sends tmux key names ("Escape", "F2", "Up", "C-c") or plain text, one argument each.
    bool Keys(const std::vector<std::string>& keys);
    bool Resize(int width, int height);
    // The visible screen, one line each.
    std::string Screen();
    // The pane's title, as the program in it may set it.
    std::string PaneTitle();
    // Waits until the screen passes `test` (up to `seconds`); true if it did. The screen last
    // seen stays in Last().
    bool WaitScreen(const std::function<bool(const std::string&)>& test, int seconds = 15);
    bool WaitText(const std::string& text, int seconds = 15);
    bool WaitGone(const std::string& text, int seconds = 15);
    const std::string& Last() const { return m_last; }

private:
    int Tmux(std::vector<std::string> args, std::string* out = nullptr);

    std::string m_dir;
    std::string m_socket;
    bool m_started = false;
    std::string m_last;
};

// Runs `argv` (found on PATH) with standard input from /dev/null; its exit status, -1 when it
// could not run. Standard output goes to `out` if given.
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr);
// `text` quoted for a shell.
std::string ShellQuote(const std::string& text);
// The file's content, empty if it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Waits until the file's content passes `test` (up to `seconds`); its last content.
std::string WaitFile(const std::string& path, const std::function<bool(const std::string&)>& test,
                     int seconds = 15);
// The line of `screen` that holds `text`, empty if none.
std::string LineWith(const std::string& screen, const std::string& text);

} // namespace darvik::test
