/*
 * Polls a predicate every 20 ms until it holds or the deadline passes.
 */
#include "tests/support/WaitFor.h"

#include <thread>

namespace darvik::test {

bool WaitFor(const std::function<bool()>& predicate, std::chrono::steady_clock::duration deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // Asked before the clock is read, so a zero deadline still asks once.
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace darvik::test
