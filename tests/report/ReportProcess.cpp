/*
 * Runs a program as a child process for tests, with its standard output and error sent to
 * temporary files that are read back and deleted after it ends. The child applies the environment
 * changes, reads standard input from /dev/null, enters the given directory and, when asked, runs
 * under faketime. The parent waits for the child and records its exit status and peak resident
 * memory.
 */
#include "tests/report/ReportProcess.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace darvik::test {

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

CReportRun RunProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory, const std::vector<std::string>& environment,
                      const std::string& fakeTime) {
    char outName[] = "/tmp/darvik-report-out.XXXXXX";
    char errName[] = "/tmp/darvik-report-err.XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    std::vector<std::string> words;
    // faketime gets the moment as "@" followed by the given text, and the program and its
    // arguments follow as faketime's own arguments.
    if (!fakeTime.empty()) {
        words = {"faketime", "-f", "@" + fakeTime};
    }
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());

    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& entry : environment) {
            const std::size_t equals = entry.find('=');
            if (equals == std::string::npos)
                unsetenv(entry.c_str());
            else
                setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // 126 when the directory cannot be entered and 127 when exec fails, as a shell reports
        // them.
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        // execvp takes mutable char pointers; they point into words, which lives until the exec.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    CReportRun run;
    int status = 0;
    rusage usage{};
    // status stays -1 when fork or wait4 fails, or when a signal ended the child.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.peakKilobytes = usage.ru_maxrss;
        if (WIFEXITED(status))
            run.status = WEXITSTATUS(status);
    }
    // The files are read by name only after the child has ended, so all of its output is there.
    close(outFd);
    close(errFd);
    run.out = Slurp(outName);
    run.err = Slurp(errName);
    unlink(outName);
    unlink(errName);
    return run;
}

} // namespace darvik::test
