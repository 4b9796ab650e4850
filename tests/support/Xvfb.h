#pragma once
// An X server of a test's own, and the X command-line tools a test looks at windows with.

#include <initializer_list>
#include <string>
#include <sys/types.h>

namespace darvik::test {

// Xvfb on a display number it picks itself, with one 1280x1024 screen at `dpi`, ready when
// the constructor returns. It ends with this object, or with the process that started it.
class Xvfb {
public:
    explicit Xvfb(int dpi);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& Display() const { return m_display; }
    // Why the server did not start; empty when it did.
    const std::string& Error() const { return m_error; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_error;
};

// A window manager (evilwm) on `display` while this object lives, ready when the constructor
// returns: it turns a close request (xdo close) into WM_DELETE_WINDOW, as a desktop's does.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Why it did not start; empty when it did.
    const std::string& Error() const { return m_error; }

private:
    std::string m_display;
    pid_t m_pid = -1;
    std::string m_error;
};

struct CommandResult {
    int status; // the shell's exit status, -1 when it could not run
    std::string output;
};

// Runs `command` through the shell on `display` (UTF-8 locale); its standard output.
CommandResult RunOnDisplay(const std::string& display, const std::string& command);
// Empty when every tool is on PATH, else the reason.
std::string ToolsMissing(std::initializer_list<const char*> tools);

} // namespace darvik::test
