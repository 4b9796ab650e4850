/*
 * Stands in for the program's clock. Tick count and time are atomics that the test sets or moves
 * on, and Sleep advances them. Sleep also shares one mutex and condition variable with Hold, Step,
 * WaitForSleeps and Release, so a test can park the sleeping thread in each pass interval and let
 * it through a counted number of times.
 */
#include "tests/support/FakeClock.h"

#include <chrono>
#include <thread>

namespace darvik::test {

namespace {
constexpr DWORD PASS_INTERVAL = 500;
}

CFakeClock::CFakeClock(DWORD tick, std::time_t now)
    : m_tick(tick), m_nowMs(static_cast<std::int64_t>(now) * 1000) {
    SetClock(this);
}

CFakeClock::~CFakeClock() {
    Release();
    SetClock(nullptr);
}

void CFakeClock::Advance(DWORD milliseconds) {
    m_tick.fetch_add(milliseconds);
    m_nowMs.fetch_add(milliseconds);
}

void CFakeClock::Sleep(DWORD milliseconds) {
    if (m_advanceOnSleep)
        Advance(milliseconds);
    std::unique_lock lock(m_lock);
    // Only the pass interval is held. m_entered counts arrivals, so Step and WaitForSleeps can see
    // that the thread is parked, and each wait that ends through an allowance uses one up.
    if (m_held && milliseconds == PASS_INTERVAL) {
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held || m_allowance > 0; });
        if (m_allowance > 0)
            --m_allowance;
        return;
    }
    // Any longer sleep ends the hold and wakes the waiting test. Every sleep that is not held
    // lasts 1 ms of real time, whatever length was asked.
    if (milliseconds > PASS_INTERVAL) {
        m_held = false;
        m_changed.notify_all();
    }
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CFakeClock::Hold() {
    std::lock_guard lock(m_lock);
    m_held = true;
    m_entered = 0;
    m_allowance = 0;
}

void CFakeClock::Step(int passes) {
    std::unique_lock lock(m_lock);
    // With 3 intervals entered, Step(2) returns once the thread enters its 5th, which means it has
    // finished two passes and parked again, or once the hold has ended.
    int target = m_entered + passes;
    m_allowance += passes;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_held || m_entered >= target; });
}

void CFakeClock::WaitForSleeps(int count) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return !m_held || m_entered >= count; });
}

void CFakeClock::Release() {
    std::lock_guard lock(m_lock);
    m_held = false;
    m_changed.notify_all();
}

} // namespace darvik::test
