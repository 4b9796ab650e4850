// Runs a command in a network namespace of its own with one tun link that carries steady
// traffic the whole time: 2,000 bytes received and 500 sent every 100 ms (about 20 KB/s and
// 5 KB/s). The namespace goes away when the command has ended; its exit status is the rig's.
//
//   bench_rig COMMAND [ARGUMENTS...]

#include "tests/support/TunRig.h"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

extern char** environ;

using darvik::test::CTunRig;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_rig COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    CTunRig rig;
    const int link = rig.Entered() ? rig.AddLink("dvk0") : -1;
    if (link < 0) {
        std::fprintf(stderr, "no rig: %s\n", rig.Error().c_str());
        return 1;
    }
    std::atomic<bool> running{true};
    // The traffic comes from a thread of the rig (in the namespace too): only it uses the rig
    // until it has ended.
    std::thread traffic([&] {
        const timespec period{0, 100 * 1000000L};
        while (running) {
            if (!rig.Receive(link, 2000) || !rig.Send(link, 500)) {
                std::fprintf(stderr, "traffic stopped: %s\n", rig.Error().c_str());
                return;
            }
            nanosleep(&period, nullptr);
        }
    });
    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::perror(argv[1]);
        status = 127 << 8;
    } else {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    running = false;
    traffic.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
