/*
 * Checks CPerfQuery: whether it names the local or a remote machine, how it derives an application
 * name from a program path, and how its collection thread attaches, updates and drops counters. A
 * fake clock held by the test lets each pass be stepped one at a time, while the peer struct reads
 * the active and pending lists. The query's destructor waits for the thread and then detaches
 * every counter that is still active, which the last test times against the real clock.
 */
#include "counters/PerfQuery.h"

#include "tests/counters/QueryPeer.h"
#include "tests/counters/TestCounters.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeLinkSource.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <unistd.h>
#include <vector>

using darvik::test::CFakeClock;
using darvik::test::CFakeLinks;

namespace {

// The buffer starts zeroed and gethostname may use at most its size minus one, so the result keeps
// a terminator even when the name is cut short.
std::string HostName() {
    char host[MAX_PATH] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

} // namespace

// A null machine means this host, and the host's name in upper case still counts as local, so the
// comparison ignores case.
TEST(CPerfQuery, LocalOrRemoteMachine) {
    CFakeClock clock;
    std::string upper = HostName();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Row {
        const char* given;
        std::string machine;
        bool remote;
    } rows[] = {
        {nullptr, HostName(), false},
        {upper.c_str(), upper, false},
        {"PC7-elsewhere", "PC7-elsewhere", true},
    };
    for (const Row& row : rows) {
        CPerfQuery query(nullptr, row.given);
        EXPECT_STREQ(CPerfQueryPeer::Machine(query), row.machine.c_str());
        EXPECT_EQ(CPerfQueryPeer::Remote(query), row.remote) << row.machine;
    }
}

// A query for a remote machine opens without attaching the counter it was given.
TEST(CPerfQuery, CountersOfAnotherMachineAreNeverAttached) {
    CFakeClock clock;
    CFakeLinks links;
    CScriptedCounter counter;
    CPerfQuery query(nullptr, "PC7-elsewhere");
    query.AddCounter(&counter);
    CPerfQueryPeer::Open(query);
    EXPECT_FALSE(counter.Attached());
    EXPECT_TRUE(CPerfQueryPeer::Active(query).empty());
}

// The name is the last path component up to its last dot, where both slash and backslash separate
// components. A last component without a dot gives "", as in "/opt/a.b/darvik", while
// "/home/x\\y.z" gives "y".
TEST(CPerfQuery, ApplicationNameFromTheProgramPath) {
    struct Row {
        const char* path;
        const char* name;
    } rows[] = {
        {"C:\\Tools\\netlog.exe", "netlog"},
        {"C:\\Tools\\a.b.exe", "a.b"},
        {"C:\\Old.Tools\\netlog", ""},
        {"/usr/bin/netlog.bin", "netlog"},
        {"/opt/a.b/darvik", ""},
        {"netlog.exe", "netlog"},
        {"/home/x\\y.z", "y"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(CPerfQuery::AppNameFromPath(row.path), row.name) << row.path;

    CFakeClock clock;
    EXPECT_STREQ(CPerfQuery("given.name").GetAppName(), "given.name");
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // Without a given name, the query derives its application name from the running program's
    // path.
    EXPECT_STREQ(CPerfQuery().GetAppName(), CPerfQuery::AppNameFromPath(self));
}

// The unknown thread counter fails to attach and is left out, so the active list keeps the others
// in the order they were added.
TEST(CPerfQuery, ThreadAttachesUpdatesAndDropsFailingCounters) {
    CFakeClock clock;
    CFakeLinks links;
    links.AddLink(100, 10);
    CScriptedCounter first, second, third, late;
    CInspectedCounter unknown("Thread", "Threadkennung", 0);
    {
        CPerfQuery query("app");
        for (CPerfCounter* counter : std::vector<CPerfCounter*>{&first, &unknown, &second, &third})
            query.AddCounter(counter);
        clock.Hold();
        ASSERT_NE(query.Start(), nullptr);
        // The thread opens the query, attaches the counters, takes its opening sample and makes
        // one pass before its first sleep.
        clock.WaitForSleeps(1); // opened, attached, sampled, one pass

        EXPECT_EQ(CPerfQueryPeer::Active(query), (std::vector<CPerfCounter*>{&first, &second, &third}));
        EXPECT_TRUE(CPerfQueryPeer::Pending(query).empty());
        EXPECT_FALSE(unknown.Attached());
        EXPECT_EQ(first.updates, 1);
        EXPECT_EQ(third.updates, 1);
        EXPECT_STREQ(third.GetValueText(), "100");

        query.AddCounter(&late); // after Start: never attached
        second.failing = true;
        // In this pass second fails and is dropped, yet third, which comes after it, is still
        // updated in the same pass.
        clock.Step();
        EXPECT_EQ(CPerfQueryPeer::Active(query), (std::vector<CPerfCounter*>{&first, &third}));
        EXPECT_FALSE(second.Attached());
        EXPECT_EQ(second.updates, 2);
        EXPECT_EQ(third.updates, 2) << "the counter behind a dropped one is updated in the same pass";

        // Three more passes take first and third from 2 to 5 updates, while the dropped second
        // stays at 2.
        clock.Step(3);
        EXPECT_EQ(second.updates, 2);
        EXPECT_EQ(first.updates, 5);
        EXPECT_EQ(third.updates, 5);
        EXPECT_EQ(late.updates, 0);
        EXPECT_FALSE(late.Attached());
    }
    for (CScriptedCounter* counter : {&first, &second, &third, &late})
        EXPECT_FALSE(counter->Attached());
}

TEST(CPerfQuery, QueryWithoutCountersStillSamplesEveryPass) {
    CFakeClock clock;
    CFakeLinks links;
    CPerfQuery query;
    clock.Hold();
    ASSERT_NE(query.Start(), nullptr);
    clock.WaitForSleeps(1);
    // Before the first sleep the links have been sampled twice, and each further step adds exactly
    // one sample.
    int samples = links.Samples(); // the opening sample and the first pass
    EXPECT_EQ(samples, 2);
    clock.Step(4);
    EXPECT_EQ(links.Samples(), samples + 4);
}

TEST(CPerfQuery, DestructorWaitsTwoSecondsThenDetachesEveryActiveCounter) {
    CFakeLinks links; // the system clock: the wait is real
    CScriptedCounter first, second;
    auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration stopping{};
    {
        CPerfQuery query;
        query.AddCounter(&first);
        query.AddCounter(&second);
        query.Start();
        // Waits on the real clock until the thread has updated the last counter once.
        while (second.updates.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(first.Attached());
        started = std::chrono::steady_clock::now();
    }
    stopping = std::chrono::steady_clock::now() - started;
    EXPECT_GE(stopping, std::chrono::milliseconds(2000));
    EXPECT_FALSE(first.Attached());
    EXPECT_FALSE(second.Attached());
}
