#pragma once
// The real program, run by a test: in a working directory and with an environment of the
// test's choosing, standard input from /dev/null, its output into files.

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace darvik::test {

class CProgram {
public:
    // Starts `path` in `directory`; `environment` entries ("NAME=value", or "NAME" to remove
    // it) change the test's own environment.
    CProgram(const std::string& path, const std::string& directory,
             const std::vector<std::string>& environment);
    // The same for a command line: the program and its arguments, or a tool that runs it.
    CProgram(const std::vector<std::string>& command, const std::string& directory,
             const std::vector<std::string>& environment);
    ~CProgram(); // kills what still runs

    bool Started() const { return m_pid > 0; }
    void Signal(int signal) const;
    // Waits up to `seconds` for the end; the exit status, or -1 (still running, or killed by
    // a signal: see `signaled`).
    int Wait(double seconds, bool* signaled = nullptr);
    bool Running();
    std::string Errors() const; // what it wrote to standard error
    // The program's largest resident set in KiB, once Wait or Running saw it end; else 0.
    long PeakKilobytes() const { return m_peakKilobytes; }

private:
    pid_t m_pid = -1;
    std::string m_errors;
    long m_peakKilobytes = 0;
};

// The environment of a program started as a service starts it: no display, and its profile in
// `directory`/config.
std::vector<std::string> ServiceEnvironment(const std::string& directory);
// The environment that points the program at a per-program service listening on `socket` (a
// fake one of the test's own, or the real service started by the test), and that names the
// desktop entries of `dataHome`/applications only.
std::vector<std::string> AppsEnvironment(const std::string& socket, const std::string& dataHome);
// The inode of `directory`/config/darvik.ini, 0 while there is none. The program replaces its
// profile at every start (it writes FirstDay back) after it took the lock and started its
// collection thread, so a new inode says that it has started.
ino_t ProfileInode(const std::string& directory);
// Lets the program's collection pass (every 500 ms) take in what a link just carried, before
// a close or a change of the selection: nothing the program shows marks a pass, so this one
// wait is a fixed second, two passes.
void SleepOverCollectionPass();
// How often `what` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& what);
// Today's local date as in the day files' names.
std::string TodayText();
std::string ReadText(const std::string& path);
// The first two lines of a day file: its counts.
std::string Counts(const std::string& content);
void WriteText(const std::string& path, const std::string& text);

} // namespace darvik::test
