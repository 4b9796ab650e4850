#pragma once
// A clock for tests: tick count and date are set by the test, and the collection thread can
// be held between two passes. Installs itself while it lives.

#include "platform/afx/AfxClock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace darvik::test {

class CFakeClock : public IClock {
public:
    explicit CFakeClock(DWORD tick = 1000, std::time_t now = 1294992000 /* 2011-01-14 09:00 CET */);
    ~CFakeClock() override;

    DWORD GetTickCount() override { return m_tick.load(); }
    std::time_t Now() override { return static_cast<std::time_t>(m_nowMs.load() / 1000); }
    // Advances tick and time by `milliseconds`. While held, a pass interval (500 ms) waits
    // for the test's Step; a longer sleep (the query's stop wait) ends the hold.
    void Sleep(DWORD milliseconds) override;

    void SetTick(DWORD tick) { m_tick = tick; }
    void SetNow(std::time_t now) { m_nowMs = static_cast<std::int64_t>(now) * 1000; }
    void Advance(DWORD milliseconds);
    // Whether sleeping moves the tick count and the time on (the default).
    void SetAdvanceOnSleep(bool advance) { m_advanceOnSleep = advance; }

    // From now on the collection thread stops in each pass interval until Step lets it on.
    void Hold();
    // Lets the held thread make `passes` more passes and waits until it is back in its sleep.
    void Step(int passes = 1);
    // Waits until the held thread has reached its `count`-th pass interval since Hold.
    void WaitForSleeps(int count);
    void Release();

private:
    std::atomic<DWORD> m_tick;
    std::atomic<std::int64_t> m_nowMs; // the time in milliseconds, so short sleeps add up
    std::atomic<bool> m_advanceOnSleep{true};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    int m_entered = 0;   // pass intervals entered since Hold
    int m_allowance = 0; // pass intervals allowed to end
};

} // namespace darvik::test
