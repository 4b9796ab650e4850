// Runs a command in a network namespace of its own with one tun link that carries steady
// traffic the whole time: 2,000 bytes received and 500 sent every 100 ms (about 20 KB/s and
// 5 KB/s). With --flap a second tun link goes down and comes up again twice a second (a
// change every 250 ms), as a flapping modem or a Wi-Fi link's events make the kernel send link
// notices. The namespace goes away when the command has ended; its exit status is the rig's.
//
//   bench_rig [--flap] COMMAND [ARGUMENTS...]

#include "tests/support/TunRig.h"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

using darvik::test::CTunRig;

namespace {

constexpr long STEP_NS = 50 * 1000000L;
constexpr unsigned TRAFFIC_STEPS = 2; // 100 ms
constexpr unsigned FLAP_STEPS = 5;    // 250 ms

// The next step of a schedule on CLOCK_MONOTONIC, so the steps do not drift with the work.
void NextStep(timespec& due) {
    due.tv_nsec += STEP_NS;
    if (due.tv_nsec >= 1000000000L) {
        due.tv_nsec -= 1000000000L;
        ++due.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool flap = argc > 1 && std::strcmp(argv[1], "--flap") == 0;
    char** command = argv + (flap ? 2 : 1);
    if (*command == nullptr) {
        std::fprintf(stderr, "usage: bench_rig [--flap] COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    CTunRig rig;
    const int link = rig.Entered() ? rig.AddLink("dvk0") : -1;
    const int flapping = link >= 0 && flap ? rig.AddLink("dvk1") : -1;
    if (link < 0 || (flap && flapping < 0)) {
        std::fprintf(stderr, "no rig: %s\n", rig.Error().c_str());
        return 1;
    }
    std::atomic<bool> running{true};
    // The traffic and the flapping come from one thread of the rig (in the namespace too):
    // only it uses the rig until it has ended.
    std::thread traffic([&] {
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        bool up = true;
        for (unsigned step = 0; running; ++step, NextStep(due)) {
            if (step % TRAFFIC_STEPS == 0 && (!rig.Receive(link, 2000) || !rig.Send(link, 500))) {
                std::fprintf(stderr, "traffic stopped: %s\n", rig.Error().c_str());
                return;
            }
            if (flapping >= 0 && step % FLAP_STEPS == 0) {
                up = !up;
                if (!rig.SetUp(flapping, up)) {
                    std::fprintf(stderr, "flapping stopped: %s\n", rig.Error().c_str());
                    return;
                }
            }
        }
    });
    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, command[0], nullptr, nullptr, command, environ) != 0) {
        std::perror(command[0]);
        status = 127 << 8;
    } else {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    running = false;
    traffic.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
