// The per-program service's costs, measured side by side with their floors (needs root):
//
//   bench_apps flood SERVICE ROUNDS PACKETS
//       a UDP flood of PACKETS datagrams between two network namespaces over a veth pair, its
//       sender and its receiver in cgroups of their own; rounds without the service and with
//       it (attached at the cgroups' slice) take turns. Prints the whole per-packet CPU cost
//       (sender + receiver, from /proc/PID/task/*/schedstat) of each kind of round, and the
//       BPF programs' own time per packet from the kernel's BPF statistics
//       (kernel.bpf_stats_enabled=1: run_time_ns / run_cnt of each direction), as medians.
//
//   bench_apps idle SERVICE FLOOR SECONDS
//       the service's own CPU over SECONDS with nothing to do, then over SECONDS of steady
//       traffic (a datagram every millisecond from a counted cgroup, a client's request every
//       30 s), each beside the bare kernel-read loop (FLOOR read) over the same time.

#include "tests/apps/service/VethPair.h"
#include "tests/support/TunRig.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn, so spawned programs inherit this process's environment.
extern char** environ;

using darvik::test::CTunRig;
using darvik::test::CVethPair;

namespace {

constexpr std::uint16_t PORT = 9000;
// The size of each datagram, and of the receivers' read buffer.
constexpr std::size_t PAYLOAD = 64;

// The per-run cgroup directory under the cgroup2 mount. The service watches it, and the children
// join its sender.service and receiver.service.
std::string g_slice;
// The Unix socket path given to the service and used by Ask.
std::string g_socket;

std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// True only if the flush succeeded, which is when a /proc or cgroup file write actually reaches
// the kernel.
bool Write(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    return static_cast<bool>(file.flush());
}

// The CPU time of every thread of a process, kernel time included, in ns.
std::uint64_t CpuNs(pid_t pid) {
    std::uint64_t total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            // Skips "." and "..". The first field of schedstat is the thread's time on the CPU in
            // ns, and strtoull stops at the space after it.
            if (entry->d_name[0] != '.')
                total += std::strtoull(Read(tasks + "/" + entry->d_name + "/schedstat").c_str(), nullptr, 10);
        }
        closedir(dir);
    }
    return total;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An even count takes the upper middle: four values give index 2. An empty list gives 0.
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// argv points into args' strings, which outlive the call. posix_spawn does no PATH search, so
// args[0] must be a path. The child's stderr goes to /dev/null, and a failed spawn returns -1.
pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(pid_t pid) {
    // Ignores the -1 of a failed spawn; otherwise sends SIGTERM and reaps the process.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool Ask() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps a terminating byte, since at most sun_path's size minus one is
    // copied.
    g_socket.copy(address.sun_path, sizeof(address.sun_path) - 1);
    bool answered = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        send(fd, "counts 1\n", 9, MSG_NOSIGNAL) == 9) {
        char buffer[65536];
        // Reads until the service closes the connection; any byte received counts as an answer.
        while (recv(fd, buffer, sizeof(buffer), 0) > 0)
            answered = true;
    }
    close(fd);
    return answered;
}

pid_t StartService(const std::string& service) {
    const pid_t pid = Spawn({service, "--cgroup", g_slice, "--socket", g_socket});
    // Polls up to 500 times at 10 ms, about 5 s, for the service to answer. The pid is returned
    // even if it never does.
    for (int i = 0; i < 500 && !Ask(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

// A child that joins `cgroup`, runs `body`, tells the parent it is done and waits to be let go,
// so that its CPU time can still be read.
struct SChild {
    // done is the read end the child writes to when finished; release is the write end whose
    // closing lets the child exit.
    pid_t pid = -1;
    int done = -1;
    int release = -1;
};

template <typename Body> SChild StartChild(const std::string& cgroup, int netns, Body body) {
    int done[2], release[2];
    // If a pipe cannot be made, the returned child has pid -1.
    if (pipe(done) != 0 || pipe(release) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(done[0]);
        close(release[1]);
        // Joins the cgroup before entering the namespace and running body, so all of its CPU time
        // and traffic fall under that cgroup.
        Write(cgroup + "/cgroup.procs", std::to_string(getpid()));
        // netns -1 keeps the child in the current namespace.
        if (netns >= 0)
            setns(netns, CLONE_NEWNET);
        body();
        char byte = 'd';
        // After reporting done, the child blocks on release until every write end is closed and
        // read returns 0. _exit skips the parent's exit handlers and destructors.
        if (write(done[1], &byte, 1) != 1 || read(release[0], &byte, 1) < 0)
            _exit(1);
        _exit(0);
    }
    // The parent closes its unused ends, so a child that ends early shows up as end-of-file on
    // done.
    close(done[1]);
    close(release[0]);
    return {pid, done[0], release[1]};
}

void WaitDone(const SChild& child) {
    char byte;
    // A child that exits without writing makes read return 0.
    if (read(child.done, &byte, 1) != 1)
        std::fprintf(stderr, "a child ended early\n");
}

void Release(SChild& child) {
    // Closing the last write end of release lets the child's read return and the child exit;
    // waitpid then reaps it.
    close(child.release);
    close(child.done);
    waitpid(child.pid, nullptr, 0);
}

// The far veth end's address on PORT: the receiver binds it inside the far namespace, and the
// sender connects to it from this side.
sockaddr_in Far(const CVethPair& veth) {
    sockaddr_in far = {};
    far.sin_family = AF_INET;
    far.sin_addr.s_addr = htonl(veth.FarAddress());
    far.sin_port = htons(PORT);
    return far;
}

struct SRound {
    double nsPerPacket = 0; // sender + receiver
    double ingressNs = 0;   // the programs' own, per run
    double egressNs = 0;
    // Datagrams the receiver counted; this can fall short of the number sent.
    std::uint64_t received = 0;
};

// run_time_ns / run_cnt of the service's programs of that name.
double ProgramNs(const std::string& name, pid_t service) {
    FILE* pipe = popen("bpftool prog show --json 2>/dev/null", "r");
    std::string text;
    char buffer[65536];
    // Stops at end of output, or at once if popen failed.
    for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        text.append(buffer, got);
    if (pipe)
        pclose(pipe);
    // Parses without exceptions; bad or empty output gives a non-array value, and then 0 is
    // returned.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_array())
        return 0;
    for (const auto& prog : json) {
        // run_cnt appears only while kernel BPF statistics are on.
        if (prog.value("name", "") != name || !prog.contains("run_cnt"))
            continue;
        // A program listed without pids is accepted. Otherwise one of its pids must be the
        // service's.
        bool ours = !prog.contains("pids");
        for (const auto& each : prog.value("pids", nlohmann::json::array()))
            ours = ours || each.value("pid", 0) == service;
        const double count = prog["run_cnt"].get<double>();
        // The first matching program that has run gives the result; if none has, the result is 0.
        if (ours && count > 0)
            return prog["run_time_ns"].get<double>() / count;
    }
    return 0;
}

SRound FloodRound(const CVethPair& veth, const std::string& service, std::uint64_t packets) {
    SRound round;
    // An empty service name makes a bare round with no service running.
    const pid_t daemon = service.empty() ? -1 : StartService(service);
    const sockaddr_in far = Far(veth);
    int ready[2];
    if (pipe(ready) != 0)
        return round;
    // Shared and anonymous, so the receiver child's count is still visible to the parent after
    // fork.
    std::uint64_t* received = static_cast<std::uint64_t*>(
        mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    *received = 0;
    SChild receiver = StartChild(g_slice + "/receiver.service", veth.FarNamespace(), [&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        // SO_RCVBUFFORCE goes past the usual buffer limit, letting 64 MiB of the burst wait in the
        // queue.
        const int size = 64 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
        bind(fd, reinterpret_cast<const sockaddr*>(&far), sizeof(far));
        // Written only after bind, so the sender cannot start before the receiver is listening.
        if (write(ready[1], "r", 1) != 1)
            return;
        char buffer[PAYLOAD];
        for (;;) {
            pollfd entry = {fd, POLLIN, 0};
            // 300 ms with nothing arriving ends the receiver, which is how it learns the flood is
            // over.
            if (poll(&entry, 1, 300) != 1)
                break;
            while (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0)
                ++*received;
        }
    });
    char byte;
    if (read(ready[0], &byte, 1) != 1)
        return round;
    SChild sender = StartChild(g_slice + "/sender.service", -1, [&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        connect(fd, reinterpret_cast<const sockaddr*>(&far), sizeof(far));
        char buffer[PAYLOAD] = {};
        // Sends as fast as possible on the connected socket, with no pacing.
        for (std::uint64_t i = 0; i < packets; ++i)
            send(fd, buffer, sizeof(buffer), 0);
    });
    // The receiver reports done only after its 300 ms of silence following the last datagram.
    WaitDone(sender);
    WaitDone(receiver);
    // Read while both children are still waiting on release, because their /proc entries go away
    // once they are reaped.
    const std::uint64_t cpu = CpuNs(sender.pid) + CpuNs(receiver.pid);
    // The sender must go first. It was forked while the parent held the receiver's release end, so
    // it holds a copy, and the receiver sees end-of-file only after the sender has exited too.
    Release(sender);
    Release(receiver);
    close(ready[0]);
    close(ready[1]);
    round.received = *received;
    // For example, 2,000,000,000 ns of CPU over 1,000,000 packets gives 2,000 ns a packet.
    round.nsPerPacket = static_cast<double>(cpu) / static_cast<double>(packets);
    // The program statistics are read before Stop, while the service's pid can still match the
    // programs' pids.
    if (daemon > 0) {
        round.ingressNs = ProgramNs("darvik_ingress", daemon);
        round.egressNs = ProgramNs("darvik_egress", daemon);
        Stop(daemon);
    }
    munmap(received, sizeof(std::uint64_t));
    return round;
}

int Flood(const std::string& service, int rounds, std::uint64_t packets) {
    // Keeps the previous setting, restored once all rounds are done.
    const std::string stats = Read("/proc/sys/kernel/bpf_stats_enabled");
    Write("/proc/sys/kernel/bpf_stats_enabled", "1");
    CTunRig rig;
    if (!rig.Entered()) {
        std::fprintf(stderr, "no namespace: %s\n", rig.Error().c_str());
        return 1;
    }
    CVethPair veth(CVethPair::Offload::Off);
    if (!veth.Error().empty()) {
        std::fprintf(stderr, "no veth pair: %s\n", veth.Error().c_str());
        return 1;
    }
    std::vector<double> without, with, ingress, egress;
    // Each round runs bare and counted back to back, so drift over the run affects both kinds
    // alike.
    for (int r = 0; r < rounds; ++r) {
        const SRound bare = FloodRound(veth, "", packets);
        const SRound counted = FloodRound(veth, service, packets);
        without.push_back(bare.nsPerPacket);
        with.push_back(counted.nsPerPacket);
        ingress.push_back(counted.ingressNs);
        egress.push_back(counted.egressNs);
        std::printf("round %d: %.0f ns/packet without the programs (%llu received), %.0f with (%llu received); "
                    "programs: ingress %.1f ns, egress %.1f ns\n",
                    r + 1, bare.nsPerPacket, static_cast<unsigned long long>(bare.received), counted.nsPerPacket,
                    static_cast<unsigned long long>(counted.received), counted.ingressNs, counted.egressNs);
    }
    Write("/proc/sys/kernel/bpf_stats_enabled", stats);
    const double own = Median(ingress) + Median(egress);
    std::printf("medians of %d rounds of %llu datagrams of %zu bytes:\n", rounds,
                static_cast<unsigned long long>(packets), PAYLOAD);
    std::printf("  per-packet CPU, sender + receiver: %.0f ns without the programs, %.0f ns with them\n",
                Median(without), Median(with));
    std::printf("  the programs' own time: ingress %.1f ns + egress %.1f ns = %.1f ns a packet\n", Median(ingress),
                Median(egress), own);
    // For example, 20 ns + 20 ns of program time over a 2,000 ns bare median gives 2.00 %.
    std::printf("  share of the per-packet cost: %.2f %% (goal: at most 5 %%)\n", 100.0 * own / Median(without));
    return 0;
}

// The service's CPU and the floor's over `seconds`, with `traffic` running meanwhile.
void IdleWindow(const char* what, pid_t service, pid_t floor, int seconds) {
    // Baselines at the window's start; the printed figures are the differences at its end.
    const std::uint64_t service0 = CpuNs(service), floor0 = CpuNs(floor);
    const auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < seconds; ++s) {
        // Sleeps to absolute one-second marks from start, so the time spent in Ask does not
        // stretch the window.
        std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
        // Only in the traffic window, every 30th second: a 60 s window asks at 30 s and at 60 s.
        if ((s + 1) % 30 == 0 && std::strcmp(what, "steady traffic") == 0)
            Ask();
    }
    const double serviceMs = static_cast<double>(CpuNs(service) - service0) / 1e6;
    const double floorMs = static_cast<double>(CpuNs(floor) - floor0) / 1e6;
    // The ratio is 0 when the floor used no CPU at all.
    std::printf("%s, %d s: the service %.3f ms of CPU, the bare kernel-read loop %.3f ms (ratio %.3f)\n", what,
                seconds, serviceMs, floorMs, floorMs > 0 ? serviceMs / floorMs : 0.0);
}

int Idle(const std::string& service, const std::string& floorProgram, int seconds) {
    CTunRig rig;
    if (!rig.Entered()) {
        std::fprintf(stderr, "no namespace: %s\n", rig.Error().c_str());
        return 1;
    }
    CVethPair veth(CVethPair::Offload::Off);
    if (!veth.Error().empty()) {
        std::fprintf(stderr, "no veth pair: %s\n", veth.Error().c_str());
        return 1;
    }
    const pid_t daemon = StartService(service);
    // The floor program is run in its read mode beside the service.
    const pid_t floor = Spawn({floorProgram, "read"});
    // The idle window comes before any child exists, so only the service and the floor are
    // running.
    IdleWindow("idle", daemon, floor, seconds);

    const sockaddr_in far = Far(veth);
    SChild receiver = StartChild(g_slice + "/receiver.service", veth.FarNamespace(), [&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        bind(fd, reinterpret_cast<const sockaddr*>(&far), sizeof(far));
        char buffer[PAYLOAD];
        for (;;) {
            pollfd entry = {fd, POLLIN, 0};
            // Two seconds without a datagram ends the receiver, shortly after the sender stops.
            if (poll(&entry, 1, 2000) != 1)
                break;
            while (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
            }
        }
    });
    SChild sender = StartChild(g_slice + "/sender.service", -1, [&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        connect(fd, reinterpret_cast<const sockaddr*>(&far), sizeof(far));
        char buffer[PAYLOAD] = {};
        // Absolute deadlines advance 1 ms at a time, so oversleeping one step does not build up.
        timespec due = {};
        clock_gettime(CLOCK_MONOTONIC, &due);
        for (int i = 0; i < seconds * 1000; ++i) {
            send(fd, buffer, sizeof(buffer), 0);
            due.tv_nsec += 1000000;
            // For example, tv_nsec 999,500,000 plus 1,000,000 becomes 500,000 with tv_sec one
            // higher.
            if (due.tv_nsec >= 1000000000L) {
                due.tv_nsec -= 1000000000L;
                ++due.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
    });
    // Measured while the sender's seconds * 1000 datagrams, about the window's length, are being
    // sent.
    IdleWindow("steady traffic", daemon, floor, seconds);
    WaitDone(sender);
    WaitDone(receiver);
    // Again the sender first, since it holds a copy of the receiver's release end.
    Release(sender);
    Release(receiver);
    Stop(floor);
    Stop(daemon);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Line-buffered, so each round's line appears at once even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    // Both modes take exactly four arguments after the program name.
    if ((mode != "flood" || argc != 5) && (mode != "idle" || argc != 5)) {
        std::fprintf(stderr, "usage: bench_apps flood SERVICE ROUNDS PACKETS\n"
                             "       bench_apps idle SERVICE FLOOR SECONDS\n");
        return 2;
    }
    std::string mount;
    {
        std::istringstream mounts(Read("/proc/self/mountinfo"));
        for (std::string line; std::getline(mounts, line);) {
            // In mountinfo, " - " separates the optional fields from the filesystem type, so this
            // finds the cgroup2 mount.
            const std::size_t dash = line.find(" - cgroup2 ");
            if (dash == std::string::npos)
                continue;
            std::istringstream fields(line);
            std::string field;
            // Stops on the fifth field, which is the mount point.
            for (int i = 0; i < 5 && fields >> field; ++i) {
            }
            mount = field;
            break;
        }
    }
    // The pid in both names keeps separate runs apart.
    g_slice = mount + "/darvik-bench-" + std::to_string(getpid()) + ".slice";
    g_socket = "/tmp/darvik-bench-" + std::to_string(getpid()) + ".socket";
    // mkdir errors are not checked; a directory that already exists is simply used.
    for (const std::string& dir : {g_slice, g_slice + "/sender.service", g_slice + "/receiver.service"})
        mkdir(dir.c_str(), 0755);
    const int status = mode == "flood" ? Flood(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10))
                                       : Idle(argv[2], argv[3], std::atoi(argv[4]));
    // The child cgroups go first, because a cgroup that still has children or processes cannot be
    // removed.
    rmdir((g_slice + "/sender.service").c_str());
    rmdir((g_slice + "/receiver.service").c_str());
    rmdir(g_slice.c_str());
    return status;
}
