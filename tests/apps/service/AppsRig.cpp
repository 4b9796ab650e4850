/*
 * Builds what the service's end-to-end tests run on. CTestSlice makes a slice directory under the
 * cgroup-v2 mount and records each directory it creates, so its destructor can rmdir them in
 * reverse order, children before parents. RunInCgroup forks a child that writes its own pid to
 * cgroup.procs before it runs its body, so every socket the body opens belongs to that cgroup.
 * CAppsProcess spawns the service binary with its standard error in a temporary file, reaps it
 * through waitpid and keeps the exit status in m_status. AskApps and AskAppsAs talk to the
 * service's Unix socket, and the remaining helpers pick rows and link counts out of its answer.
 */
#include "tests/apps/service/AppsRig.h"

#include "apps/protocol/AppsAnswer.h"
#include "apps/service/CgroupMount.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace darvik::test {
namespace {

// SO_NETNS_COOKIE of Linux 5.14, for headers that lack it.
constexpr int NETNS_COOKIE_OPTION = 71;

// The pid keeps concurrent test processes apart, and std::rand keeps apart several services
// started by one process.
std::string ErrorsPath(pid_t self) {
    return "/tmp/darvik-apps-test-" + std::to_string(self) + "-" + std::to_string(std::rand()) + ".err";
}

bool WriteText(const std::string& path, const std::string& text) {
    // There is no O_CREAT, so only existing files such as cgroup.procs are written; a short write
    // counts as a failure.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

} // namespace

CTestSlice::CTestSlice() {
    const std::string mount = CgroupMount();
    if (mount.empty()) {
        m_error = "no cgroup-v2 file system is mounted";
        return;
    }
    // An existing directory of this name is an error here, unlike in Add, which accepts EEXIST.
    m_dir = mount + "/darvik-test-" + std::to_string(getpid()) + ".slice";
    if (mkdir(m_dir.c_str(), 0755) != 0) {
        m_error = "mkdir " + m_dir + ": " + std::strerror(errno);
        // Cleared so that Add returns "" and Dir() shows that there is no slice.
        m_dir.clear();
        return;
    }
    m_made.push_back(m_dir);
}

CTestSlice::~CTestSlice() {
    // Add records parents before children, so walking backwards removes the deepest first; rmdir
    // fails without notice on a cgroup that still has processes.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
        rmdir(it->c_str());
}

std::string CTestSlice::Add(const std::string& relative) {
    if (m_dir.empty())
        return "";
    std::string dir = m_dir;
    std::size_t start = 0;
    // Makes each prefix of the path in turn. For "a/b": end is 1, so slice/a is made and start
    // becomes 2; then end is npos, substr(2) gives "b", slice/a/b is made and the loop breaks.
    // Directories that already existed are not recorded, so the destructor leaves them alone.
    while (start <= relative.size()) {
        const std::size_t end = relative.find('/', start);
        dir += "/" + relative.substr(start, end - start);
        if (mkdir(dir.c_str(), 0755) == 0)
            m_made.push_back(dir);
        else if (errno != EEXIST)
            return "";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return dir;
}

bool CTestSlice::Remove(const std::string& dir) {
    if (rmdir(dir.c_str()) != 0)
        return false;
    // Dropped from m_made so that the destructor does not try to remove it again.
    std::erase(m_made, dir);
    return true;
}

pid_t RunInCgroup(const std::string& cgroup, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child != 0)
        return child;
    // This must come before body so that the sockets body opens are charged to the cgroup; 120
    // marks a failed join, apart from body's own codes.
    if (!WriteText(cgroup + "/cgroup.procs", std::to_string(getpid())))
        _exit(120);
    // _exit skips atexit handlers and the test framework's cleanup in the forked copy.
    _exit(body());
}

int WaitChild(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child killed by a signal, or a failing waitpid, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CAppsProcess::CAppsProcess(const std::vector<std::string>& args, const std::vector<std::string>& prefix) {
    m_errors = ErrorsPath(getpid());
    // argv holds pointers into `all`, which has to stay alive and unchanged until posix_spawnp
    // returns.
    std::vector<std::string> all = prefix;
    all.push_back(DARVIK_APPS);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is inherited; standard error goes to a truncated file, created with mode
    // 0644 if needed.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // On failure m_pid stays -1, so WaitAnswering returns false and Stop sends no signal.
    if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

CAppsProcess::~CAppsProcess() {
    Stop();
    unlink(m_errors.c_str());
}

bool CAppsProcess::WaitAnswering(const std::string& socket) {
    return WaitFor(
               [&] {
                   // A service that ends before it answers is reaped here and ends the wait early;
                   // the trailing m_pid > 0 then turns the result into false.
                   if (m_pid < 0 || waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                       m_pid = -1;
                       return true;
                   }
                   return !AskApps(socket).empty();
               },
               std::chrono::seconds(10)) &&
           m_pid > 0;
}

int CAppsProcess::WaitExit(std::chrono::milliseconds deadline) {
    WaitFor(
        [&] {
            if (m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
                m_pid = -1;
            return m_pid < 0;
        },
        deadline);
    // -1 when the process is still running at the deadline or did not exit by itself.
    return m_pid < 0 && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

int CAppsProcess::Stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    // Once the process has been reaped, the status stored then decides the result.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

std::string CAppsProcess::Errors() const {
    std::ifstream file(m_errors);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string AskApps(const std::string& socketPath, const std::string& request) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field, so the zeroed last byte always ends the path;
    // longer paths are cut.
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd >= 0)
            close(fd);
        return "";
    }
    // MSG_NOSIGNAL keeps a service that has already closed from raising SIGPIPE in the test.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[65536];
    // Reads until end of file, an error, or 5 seconds without data; a service that never closes
    // yields what has arrived by then.
    for (;;) {
        pollfd entry = {fd, POLLIN, 0};
        if (poll(&entry, 1, 5000) != 1)
            break;
        const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return answer;
}

std::string AskAppsAs(const std::string& socket, uid_t uid) {
    int ends[2];
    if (pipe(ends) != 0)
        return "";
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // Groups and gid are dropped while the process still has root, because setgroups and
        // setresgid are refused once the uid has changed; a failure leaves the parent with an
        // empty answer.
        if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(121);
        const std::string answer = AskApps(socket);
        const bool written =
            write(ends[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        _exit(written ? 0 : 122);
    }
    // The parent closes its write end so that read sees end of file once the child exits.
    close(ends[1]);
    std::string answer;
    char buffer[65536];
    ssize_t got;
    while ((got = read(ends[0], buffer, sizeof(buffer))) > 0)
        answer.append(buffer, static_cast<std::size_t>(got));
    close(ends[0]);
    WaitChild(child);
    return answer;
}

CAppsAnswer ReadCounts(const std::string& text) {
    CAppsAnswer answer;
    std::string reason;
    // EXPECT rather than ASSERT lets the test go on with the answer as far as it was read.
    EXPECT_EQ(ReadAppsAnswer(text, answer, reason), AppsReply::Counts) << reason << ": " << text;
    return answer;
}

const CAppsRow* FindRow(const CAppsAnswer& answer, AppsRowKind kind, const std::string& id) {
    for (const CAppsRow& row : answer.rows) {
        if (row.kind == kind && row.id == id)
            return &row;
    }
    return nullptr;
}

CAppsLink LinkCounts(const CAppsRow* row, std::uint64_t netns, std::uint32_t ifindex) {
    if (row) {
        for (const CAppsLink& link : row->links) {
            if (link.netns == netns && link.ifindex == ifindex)
                return link;
        }
    }
    // The zeros keep the namespace and ifindex that were asked for.
    return {netns, ifindex, 0, 0, 0, 0};
}

std::uint64_t NetnsCookie() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::uint64_t cookie = 0;
    socklen_t size = sizeof(cookie);
    // Where the kernel lacks the option, getsockopt fails and the cookie stays 0.
    getsockopt(fd, SOL_SOCKET, NETNS_COOKIE_OPTION, &cookie, &size);
    close(fd);
    return cookie;
}

long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

} // namespace darvik::test
