#pragma once
// Test preconditions that a developer's machine may lack. Without them a test is skipped,
// except under CI (CI set in the environment), where a missing precondition fails it.

#include <gtest/gtest.h>

#include <string>

namespace darvik::test {

bool RunningInCi();
// Empty when the process may create network namespaces and tun links, else the reason.
std::string RootMissing();
// Empty when the program `path` can be run, else the reason, naming the Debian package that
// ships it.
std::string ProgramMissing(const std::string& path, const std::string& package);

} // namespace darvik::test

// Skips (or, under CI, fails) the current test when `reason` is not empty.
#define DARVIK_REQUIRE(reason)                                                                               \
    do {                                                                                                     \
        const std::string darvikReason = (reason);                                                           \
        if (!darvikReason.empty()) {                                                                         \
            if (::darvik::test::RunningInCi())                                                               \
                FAIL() << "required under CI: " << darvikReason;                                             \
            GTEST_SKIP() << darvikReason;                                                                    \
        }                                                                                                    \
    } while (0)
