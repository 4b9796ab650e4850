#pragma once
// The clock seam: the system tick count, the local date and time, and sleeping all come
// through one interface, so tests can cross midnight or a tick wrap without waiting.

#include "platform/afx/WinTypes.h"

#include <cstdint>
#include <ctime>

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since system start, suspend included, wrapping at 2^32.
    virtual DWORD GetTickCount() = 0;
    // The current moment; the calendar functions turn it into local date and time.
    virtual std::time_t Now() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
};

// The clock in force; the system's clock until a test installs another.
IClock& GetClock();
// Installs `clock` (null restores the system's); done before any thread that reads it starts.
void SetClock(IClock* clock);

DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// CLOCK_MONOTONIC in microseconds, the clock of the window backend's watch deadlines. Not
// the seam's: a deadline is a moment of the real loop, never of a test's clock.
std::uint64_t AfxMonotonicMicroseconds();
