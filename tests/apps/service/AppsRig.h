#pragma once
// What the service's end-to-end tests stand on: a slice of the test's own under the cgroup-v2
// mount with cgroups in it, processes that join a cgroup before they open a socket, the
// service itself as a child process, and a client that asks it.

#include "apps/protocol/AppsProtocol.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace darvik::test {

// darvik-test-<pid>.slice under the cgroup-v2 mount; removed with its cgroups, deepest first,
// once their processes are gone.
class CTestSlice {
public:
    CTestSlice();
    ~CTestSlice();
    CTestSlice(const CTestSlice&) = delete;
    CTestSlice& operator=(const CTestSlice&) = delete;

    // Empty when the slice is there, else what failed.
    const std::string& Error() const { return m_error; }
    const std::string& Dir() const { return m_dir; }
    // Makes the cgroup `relative` (its parents too) in the slice; its directory, or "".
    std::string Add(const std::string& relative);
    // Removes a cgroup of the slice whose processes are gone.
    bool Remove(const std::string& dir);

private:
    std::string m_dir;
    std::string m_error;
    std::vector<std::string> m_made;
};

// A child process that joins `cgroup` (writes itself to its cgroup.procs), then runs `body`
// and exits with its status. The caller waits for it with WaitChild.
pid_t RunInCgroup(const std::string& cgroup, const std::function<int()>& body);
// The exit status of the child, -1 when it did not exit by itself.
int WaitChild(pid_t child);

// The service as a child process, with its standard error in a file; stopped with SIGTERM.
class CAppsProcess {
public:
    // `prefix` goes before the program (setpriv and its options), `args` after it.
    CAppsProcess(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {});
    ~CAppsProcess();
    CAppsProcess(const CAppsProcess&) = delete;
    CAppsProcess& operator=(const CAppsProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // Waits until the socket answers a request, or the process ends.
    bool WaitAnswering(const std::string& socket);
    // Waits until the process has ended; its exit status, or -1.
    int WaitExit(std::chrono::milliseconds deadline);
    // Stops the service; its exit status.
    int Stop();
    std::string Errors() const;

private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_errors;
};

// One connection to the service: writes `request`, reads the answer to its end. "" when the
// service cannot be reached.
std::string AskApps(const std::string& socket, const std::string& request = "counts 1\n");
// The same as another user, from a child process with that uid and gid and no groups.
std::string AskAppsAs(const std::string& socket, uid_t uid);
// The answer read; fails the test when it is not a counts answer.
CAppsAnswer ReadCounts(const std::string& text);

// The row of that kind and id, or nullptr.
const CAppsRow* FindRow(const CAppsAnswer& answer, AppsRowKind kind, const std::string& id);
// The row's counts on a link; zeros when the row has none there.
CAppsLink LinkCounts(const CAppsRow* row, std::uint64_t netns, std::uint32_t ifindex);
// The cookie of the calling thread's network namespace.
std::uint64_t NetnsCookie();
// The resident memory of a process in kB, from /proc/PID/status.
long ResidentKb(pid_t pid);

} // namespace darvik::test
