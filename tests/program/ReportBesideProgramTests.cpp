// darvik-report while the real program counts on a tun link and saves every 30 s: across two
// saves, every report read while today's file held still gives that file's counts, no report
// ever names the file unreadable then, and every save of the program landed.

#include "tests/program/Program.h"
#include "tests/report/ReportProcess.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

// "received sent": the counts of a day file's first two lines, or empty without two lines.
std::string CountsOf(const std::string& content) {
    const std::string counts = Counts(content);
    const std::size_t first = counts.find("\r\n");
    if (first == std::string::npos || counts.size() < first + 4 ||
        counts.compare(counts.size() - 2, 2, "\r\n") != 0)
        return "";
    return counts.substr(0, first) + " " + counts.substr(first + 2, counts.size() - first - 4);
}

} // namespace

TEST(ReportBesideProgram, ReportsMatchTodaysFileAcrossTwoSaves) {
    DARVIK_REQUIRE(RootMissing());
    CTunRig rig;
    ASSERT_TRUE(rig.Entered()) << rig.Error();
    const int link = rig.AddLink("dv0");
    ASSERT_GE(link, 0) << rig.Error();
    CTempDir dir;
    const std::vector<std::string> environment = {"DISPLAY", "XDG_CONFIG_HOME=" + dir.Path() + "/config"};
    const ino_t profile = ProfileInode(dir.Path());
    CProgram program(DARVIK_PROGRAM, dir.Path(), environment);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return ProfileInode(dir.Path()) != profile; }, 10s)) << program.Errors();
    ASSERT_TRUE(rig.Receive(link, 100000) && rig.Send(link, 20000));

    const std::string today = dir.Path() + "/darvik." + TodayText() + ".txt";
    const auto start = std::chrono::steady_clock::now();
    std::set<std::string> matched; // the file's counts that a report gave back
    bool moreSent = false;
    int reports = 0;
    // Until a report matched the second save, 60 s after the start.
    while (!matched.count("107000 20300") &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(66)) {
        if (!moreSent && matched.count("100000 20000")) { // after the first save
            ASSERT_TRUE(rig.Receive(link, 7000) && rig.Send(link, 300));
            moreSent = true;
        }
        const std::string before = CountsOf(ReadText(today));
        const CReportRun run =
            RunProcess(DARVIK_REPORT, {"--dir", dir.Path(), "--format", "{received_bytes} {sent_bytes}"},
                       dir.Path(), environment);
        const std::string after = CountsOf(ReadText(today));
        ++reports;
        ASSERT_EQ(run.status, 0) << run.err;
        // Only while the file held still is there one right answer; no file yet reads as zero.
        if (before == after) {
            const std::string expected = before.empty() ? "0 0" : before;
            ASSERT_EQ(run.out, expected + "\n") << "report " << reports << ": " << run.err;
            ASSERT_EQ(run.err, "") << "report " << reports;
            matched.insert(expected);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // the reports' pace
    }
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10), 0) << program.Errors();
    EXPECT_EQ(program.Errors(), "") << "a save failed";
    EXPECT_TRUE(matched.count("100000 20000")) << "no report matched the first save";
    EXPECT_TRUE(matched.count("107000 20300")) << "no report matched the second save";
    EXPECT_EQ(CountsOf(ReadText(today)), "107000 20300");
    RecordProperty("reports", reports);
}
