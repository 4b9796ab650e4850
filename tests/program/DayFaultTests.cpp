// Day files of the real program where only the real program shows the fault: a kill between
// opening today's file and writing it, the wall clock stepping back across midnight, and a
// today's file of gigabytes at the start of darvik and of darvik-report.

#include "tests/program/Program.h"
#include "tests/report/ReportProcess.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <thread>
#include <unistd.h>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* STRACE = "/usr/bin/strace";
constexpr const char* FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// When the file was last written; 0 while it is missing.
std::int64_t Written(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : 0;
}

std::string DateText(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Seconds from now to the next local midnight.
std::time_t ToMidnight() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_mday += 1;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::mktime(&local) - now;
}

} // namespace

TEST(ProgramDayFaults, AKillAtTheFirstWriteLeavesTheFileWhole) {
    DARVIK_REQUIRE(access(STRACE, X_OK) == 0 ? "" : "strace is not installed");
    CTempDir dir;
    const std::string name = "darvik." + TodayText() + ".txt";
    WriteText(dir.Path() + "/" + name, "1000000\r\n2000000\r\n");
    // The first write to today's file kills the program, as a crash between opening and
    // writing would.
    CProgram program({STRACE, "-f", "-qq", "-o", "/dev/null", "-P", name, "-e", "trace=write", "-e",
                      "inject=write:signal=SIGKILL:when=1", DARVIK_PROGRAM},
                     dir.Path(), ServiceEnvironment(dir.Path()));
    bool signaled = false;
    program.Wait(60, &signaled);
    EXPECT_EQ(ReadText(dir.Path() + "/" + name), "1000000\r\n2000000\r\n") << program.Errors();
}

TEST(ProgramDayFaults, TheClockSteppingBackAcrossMidnightLeavesTheEarlierDayAlone) {
    DARVIK_REQUIRE(access(FAKETIME, R_OK) == 0 ? "" : "libfaketime is not installed");
    CTempDir dir;
    // The program's wall clock starts 15 s before midnight; the tick count goes on unfaked.
    const std::time_t offset = ToMidnight() - 15;
    const std::string clockFile = dir.Path() + "/clock";
    WriteText(clockFile, "+" + std::to_string(offset) + "s\n");
    const std::time_t start = std::time(nullptr) + offset;
    const std::string oldDay = dir.Path() + "/darvik." + DateText(start) + ".txt";
    const std::string newDay = dir.Path() + "/darvik." + DateText(start + 86400) + ".txt";
    WriteText(oldDay, "7000000\r\n700000\r\n");

    std::vector<std::string> environment = ServiceEnvironment(dir.Path());
    environment.insert(environment.end(),
                       {std::string("LD_PRELOAD=") + FAKETIME, "FAKETIME_TIMESTAMP_FILE=" + clockFile,
                        "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1"});
    CProgram program(DARVIK_PROGRAM, dir.Path(), environment);
    // Past midnight, the first save at 00:00:15 writes the new day's file.
    EXPECT_TRUE(WaitFor([&] { return Counts(ReadText(newDay)) == "0\r\n0\r\n"; }, 45s)) << "no save";
    ASSERT_TRUE(program.Running()) << program.Errors();
    ASSERT_EQ(Counts(ReadText(newDay)), "0\r\n0\r\n");
    // An NTP correction: back to 23:58:40 of the earlier day.
    const std::int64_t saved = Written(newDay);
    WriteText(clockFile, "+" + std::to_string(offset - 120) + "s\n");
    // A due save on the stepped-back clock, 30 s after the first: it writes the open file again.
    EXPECT_TRUE(WaitFor([&] { return Written(newDay) != saved; }, 45s)) << "no save after the step";
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10), 0) << program.Errors();
    EXPECT_EQ(Counts(ReadText(oldDay)), "7000000\r\n700000\r\n");
    EXPECT_EQ(Counts(ReadText(newDay)), "0\r\n0\r\n");
}

namespace {

struct HugeRow {
    const char* what;
    const char* start; // NUL bytes follow up to 3 GiB
    bool readable;
};

class ProgramHugeDayFileTest : public ::testing::TestWithParam<HugeRow> {};

} // namespace

// A sparse file of 3 GiB named as today's: both programs start in bounded memory; two count
// lines in front are the day's counts, a file of junk is kept by renaming it.
TEST_P(ProgramHugeDayFileTest, StartsInBoundedMemory) {
    DARVIK_REQUIRE(RootMissing()); // a namespace of its own, without links that could count
    constexpr off_t HUGE_FILE = 3ll * 1024 * 1024 * 1024;
    constexpr long MEMORY_BOUND = 100 * 1024; // KiB
    const HugeRow& row = GetParam();
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    CTempDir dir;
    const std::string today = dir.Path() + "/darvik." + TodayText() + ".txt";
    WriteText(today, row.start);
    ASSERT_EQ(truncate(today.c_str(), HUGE_FILE), 0);
    struct stat huge {};
    ASSERT_EQ(stat(today.c_str(), &huge), 0);

    const CReportRun report =
        RunProcess(DARVIK_REPORT, {"--dir", dir.Path(), "--format", "{received_bytes} {sent_bytes}"},
                   dir.Path(), ServiceEnvironment(dir.Path()));
    EXPECT_LT(report.peakKilobytes, MEMORY_BOUND) << "darvik-report";
    if (row.readable) {
        EXPECT_EQ(report.out, "500 300\n") << report.err;
    }

    // The profile's Links key makes the start say what it counts once it runs.
    mkdir((dir.Path() + "/config").c_str(), 0700);
    WriteText(dir.Path() + "/config/darvik.ini", "[Init]\nLinks=point-to-point\n");
    CProgram program(DARVIK_PROGRAM, dir.Path(), ServiceEnvironment(dir.Path()));
    ASSERT_TRUE(WaitFor(
        [&] { return program.Errors().find("counting:") != std::string::npos || !program.Running(); }, 60s));
    ASSERT_NE(program.Errors().find("counting:"), std::string::npos) << program.Errors();
    program.Signal(SIGTERM);
    ASSERT_EQ(program.Wait(10), 0) << program.Errors();
    EXPECT_LT(program.PeakKilobytes(), MEMORY_BOUND) << "darvik";
    struct stat saved {};
    ASSERT_EQ(stat(today.c_str(), &saved), 0);
    EXPECT_LT(saved.st_size, 4096) << "the close writes the file afresh";
    EXPECT_EQ(Counts(ReadText(today)), row.readable ? "500\r\n300\r\n" : "0\r\n0\r\n");
    struct stat kept {};
    const bool orig = stat((today + ".orig").c_str(), &kept) == 0;
    EXPECT_EQ(orig, !row.readable);
    if (orig) {
        EXPECT_EQ(kept.st_ino, huge.st_ino) << "renamed, not copied";
    }
}

INSTANTIATE_TEST_SUITE_P(Contents, ProgramHugeDayFileTest,
                         ::testing::Values(HugeRow{"TwoCountLines", "500\r\n300\r\n", true},
                                           HugeRow{"Junk", "", false}),
                         [](const auto& info) { return std::string(info.param.what); });
