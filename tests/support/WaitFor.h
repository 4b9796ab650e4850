#pragma once
// Waiting in a test for what a program shows (a line on standard error, a file's content, a
// window): as long as it takes, and no longer.

#include <chrono>
#include <functional>

namespace darvik::test {

// Polls `predicate` every 20 ms until it holds, and says whether it held before `deadline`
// (from now) passed: ASSERT_TRUE(WaitFor(...)) << what was waited for.
bool WaitFor(const std::function<bool()>& predicate, std::chrono::steady_clock::duration deadline);

} // namespace darvik::test
