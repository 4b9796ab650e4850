/*
 * Tests CWatchList, which holds descriptor watches with optional deadlines in microseconds. Serve
 * calls each due watch's callback with the poll events that came, or with 0 when only its deadline
 * passed, and returns how many callbacks ran. TimeoutMs shortens the loop's own timeout to the
 * nearest deadline. A deadline that has fired is spent. Add returns a nonzero id for Update and
 * Remove and refuses a watch without a callback. A nonblocking pipe supplies descriptors that
 * become readable once a byte is written.
 */
#include "platform/afx/WatchList.h"
#include "platform/afx/WindowBackend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

// A deadline of NONE means the watch is due only by its events.
constexpr std::uint64_t NONE = IWindowBackend::WATCH_NO_DEADLINE;

// A pipe, closed at the end of the test.
struct CPipe {
    int read = -1;
    int write = -1;
    CPipe() {
        int fds[2];
        // Nonblocking ends keep Put and the polls from ever waiting; if pipe2 fails, both ends
        // stay -1.
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~CPipe() {
        close(read);
        close(write);
    }
    // A failing ASSERT here returns only from Put, not from the test.
    void Put() const { ASSERT_EQ(::write(write, "x", 1), 1); }
};

} // namespace

TEST(WatchList, CallsBackWithTheEventsThatCameOrZeroForAPassedDeadline) {
    struct Row {
        const char* name;
        bool readEnd;            // the watch is on the read end, else on the write end
        short events;            // what it waits for
        bool written;            // a byte is in the pipe
        std::int64_t deadlineUs; // from now; -1: none
        std::vector<short> calls;
    } rows[] = {
        {"a written pipe is readable", true, POLLIN, true, -1, {POLLIN}},
        {"an empty pipe gives nothing", true, POLLIN, false, -1, {}},
        {"a pipe's write end is writable", false, POLLOUT, false, -1, {POLLOUT}},
        {"no events asked: nothing comes", true, 0, true, -1, {}},
        {"a passed deadline", true, POLLIN, false, 0, {0}},
        {"a deadline to come", true, POLLIN, false, 10000000, {}},
        {"events and a passed deadline: one call with the events", true, POLLIN, true, 0, {POLLIN}},
        {"a deadline alone, no descriptor", true, 0, false, 0, {0}},
    };
    // A row with no events but a deadline watches descriptor -1, a pure timer. Events and a passed
    // deadline together give a single call with the events, not a second call with 0.
    for (const Row& row : rows) {
        CPipe pipe;
        if (row.written)
            pipe.Put();
        CWatchList watches;
        std::vector<short> calls;
        // A deadline 0 µs from now has already passed when Serve runs.
        const std::uint64_t deadline = row.deadlineUs < 0 ? NONE : CWatchList::Now() + row.deadlineUs;
        const int fd = row.events == 0 && row.deadlineUs >= 0 ? -1 : (row.readEnd ? pipe.read : pipe.write);
        ASSERT_NE(watches.Add(fd, row.events, deadline, [&](short revents) { calls.push_back(revents); }), 0u)
            << row.name;
        // Serve(0) polls once without waiting.
        EXPECT_EQ(watches.Serve(0), static_cast<int>(row.calls.size())) << row.name;
        EXPECT_EQ(calls, row.calls) << row.name;
    }
}

TEST(WatchList, WaitsUntilTheDeadlineAndSpendsIt) {
    CWatchList watches;
    std::vector<short> calls;
    const std::uint64_t start = CWatchList::Now();
    watches.Add(-1, 0, start + 30000, [&](short revents) { calls.push_back(revents); });
    // A deadline 30000 µs ahead gives 30 ms, which replaces an unlimited -1 while a shorter 10 ms
    // stays.
    EXPECT_EQ(watches.TimeoutMs(-1), 30);
    EXPECT_EQ(watches.TimeoutMs(10), 10) << "a shorter timeout of the loop stays";
    // Serve may wait up to 1000 ms, but the 30 ms deadline ends the wait after one callback.
    EXPECT_EQ(watches.Serve(1000), 1);
    EXPECT_GE(CWatchList::Now(), start + 30000) << "woke before the deadline";
    EXPECT_LT(CWatchList::Now(), start + 900000) << "the wait was not cut short by the deadline";
    EXPECT_EQ(calls, std::vector<short>{0});
    EXPECT_EQ(watches.TimeoutMs(-1), -1) << "the deadline is spent";
    EXPECT_EQ(watches.Serve(0), 0);
}

TEST(WatchList, UpdateChangesEventsAndDeadlineAndRemoveEndsTheCalls) {
    CPipe pipe;
    pipe.Put();
    CWatchList watches;
    std::vector<short> calls;
    // With no events and no deadline the watch is never due, so the readable pipe brings no call.
    const UINT_PTR id = watches.Add(pipe.read, 0, NONE, [&](short revents) { calls.push_back(revents); });
    EXPECT_EQ(watches.Serve(0), 0);
    watches.Update(id, POLLIN, NONE);
    EXPECT_EQ(watches.Serve(0), 1);
    // Events 0 with a deadline of now gives one call with 0.
    watches.Update(id, 0, CWatchList::Now());
    EXPECT_EQ(watches.Serve(0), 1);
    EXPECT_EQ(calls, (std::vector<short>{POLLIN, 0}));
    watches.Update(id, POLLIN, CWatchList::Now());
    // Removing a watch that Update had just made due keeps it from being called.
    watches.Remove(id);
    EXPECT_EQ(watches.Serve(0), 0);
    EXPECT_TRUE(watches.Empty());
    watches.Update(id, POLLIN, NONE); // an id no longer known changes nothing
    EXPECT_TRUE(watches.Empty());
}

TEST(WatchList, ACallbackMayRemoveItsOwnAndAnotherWatch) {
    CPipe pipe;
    pipe.Put();
    CWatchList watches;
    int firstCalls = 0, secondCalls = 0;
    UINT_PTR first = 0, second = 0;
    // The lambda captures first and second by reference, so it sees the ids assigned after Add
    // returns. Both watches are due in the same Serve, so removing second inside first's callback
    // keeps second from being called, and Serve counts 1.
    first = watches.Add(pipe.read, POLLIN, NONE, [&](short) {
        ++firstCalls;
        watches.Remove(first);
        watches.Remove(second);
    });
    second = watches.Add(pipe.read, POLLIN, CWatchList::Now(), [&](short) { ++secondCalls; });
    EXPECT_NE(first, second);
    EXPECT_EQ(watches.Serve(0), 1);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0) << "a watch removed in this round is not called back";
    EXPECT_TRUE(watches.Empty());
}

TEST(WatchList, AWatchWithoutACallbackIsRefused) {
    CWatchList watches;
    // An id of 0 signals the refusal.
    EXPECT_EQ(watches.Add(-1, 0, 0, nullptr), 0u);
    EXPECT_TRUE(watches.Empty());
}

TEST(ConsoleBackend, ServesNoWatch) {
    // With no backend set, GetWindowBackend gives one whose AddWatch returns 0. Its UpdateWatch
    // and RemoveWatch calls on an unknown id call nothing back.
    SetWindowBackend(nullptr);
    int calls = 0;
    EXPECT_EQ(GetWindowBackend().AddWatch(-1, 0, 0, [&](short) { ++calls; }), 0u);
    GetWindowBackend().UpdateWatch(1, POLLIN, 0);
    GetWindowBackend().RemoveWatch(1);
    EXPECT_EQ(calls, 0);
}
