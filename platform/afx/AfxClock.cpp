/*
 * Puts the system clock behind the IClock seam. GetTickCount and Sleep ask whichever clock an
 * atomic pointer holds, SetClock replaces it, and AfxMonotonicMicroseconds always reads the
 * system.
 */
#include "platform/afx/AfxClock.h"

#include <atomic>
#include <cerrno>
#include <time.h>

namespace {

class CSystemClock : public IClock {
public:
    DWORD GetTickCount() override {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        // Milliseconds from CLOCK_BOOTTIME, cut to 32 bits on return: 4294967296 ms reads as 0.
        auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
        return static_cast<DWORD>(ms);
    }

    std::time_t Now() override { return std::time(nullptr); }

    void Sleep(DWORD milliseconds) override {
        timespec left{static_cast<time_t>(milliseconds / 1000),
                      static_cast<long>(milliseconds % 1000) * 1000000L};
        // nanosleep writes the time still left into `left`, so a signal only resumes the sleep for
        // the remainder.
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
};

CSystemClock g_systemClock;
std::atomic<IClock*> g_clock{&g_systemClock};

} // namespace

IClock& GetClock() {
    return *g_clock.load(std::memory_order_acquire);
}

void SetClock(IClock* clock) {
    g_clock.store(clock ? clock : &g_systemClock, std::memory_order_release);
}

DWORD GetTickCount() {
    return GetClock().GetTickCount();
}

void Sleep(DWORD milliseconds) {
    GetClock().Sleep(milliseconds);
}

std::uint64_t AfxMonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}
