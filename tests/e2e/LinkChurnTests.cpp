// Link churn on real kernel links: notices taken in by a loop that waits on their socket, as
// the main thread's loop does through the window backend's watch, lose no link's bytes. A
// loss the kernel still reports is said once and the table read anew.

#include "tests/e2e/RigTest.h"
#include "tests/support/WaitFor.h"

#include "counters/TrafficMonitor.h"
#include "platform/pdh/LinkSum.h"
#include "platform/pdh/NetlinkLinkSource.h"
#include "platform/ui/headless/HeadlessBackend.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// A backend whose watches a test serves itself: it keeps the one watch the monitor sets.
class CWatchBackend : public CHeadlessBackend {
public:
    UINT_PTR AddWatch(int fd, short events, std::uint64_t /*deadline*/, WatchCallback callback) override {
        const std::lock_guard lock(m_lock);
        m_fd = fd;
        m_events = events;
        m_callback = std::move(callback);
        return 7;
    }
    void RemoveWatch(UINT_PTR id) override {
        const std::lock_guard lock(m_lock);
        if (id == 7)
            m_fd = -1;
    }
    bool Watching() {
        const std::lock_guard lock(m_lock);
        return m_fd >= 0;
    }
    // One turn of a main loop: waits up to 10 ms for the descriptor, then runs the callback.
    void Serve() {
        const std::lock_guard lock(m_lock);
        pollfd wait{m_fd, m_events, 0};
        if (m_fd >= 0 && poll(&wait, 1, 10) > 0)
            m_callback(wait.revents);
    }

private:
    std::mutex m_lock;
    int m_fd = -1;
    short m_events = 0;
    WatchCallback m_callback;
};

// Runs `serve` until `done` while the caller's work goes on.
class CLoop {
public:
    explicit CLoop(std::function<void()> serve)
        : m_thread([this, serve] {
              while (!m_done.load())
                  serve();
          }) {}
    ~CLoop() {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class LinkChurnTest : public RigTest {
protected:
    // Creates a link, makes it carry bytes that depend on `n`, removes it; adds the bytes.
    void Cycle(int n, std::mutex& rigLock) {
        const std::uint64_t received = 20000 + 37 * static_cast<std::uint64_t>(n);
        const std::uint64_t sent = 3000 + 11 * static_cast<std::uint64_t>(n);
        const std::lock_guard lock(rigLock); // the rig is one thread's at a time
        const int link = m_rig->AddLink("ch" + std::to_string(n));
        ASSERT_GE(link, 0) << m_rig->Error();
        Carry(link, received, sent);
        ASSERT_TRUE(m_rig->RemoveLink(link)) << m_rig->Error();
        m_received += received;
        m_sent += sent;
    }

    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_sent{0};
};

} // namespace

TEST_F(LinkChurnTest, TwoHundredShortLinksOfFourWorkersAreCountedToTheByte) {
    CWatchBackend backend;
    CTrafficMonitor monitor; // the real clock: a pass every 500 ms
    darvik::test::WaitFor(
        [&] {
            monitor.WatchLinkEvents();
            return backend.Watching();
        },
        std::chrono::seconds(5));
    ASSERT_TRUE(backend.Watching()) << "the monitor puts the notices on the backend's watch";
    {
        CLoop loop([&] { backend.Serve(); });
        std::mutex rigLock;
        std::vector<std::thread> workers;
        for (int worker = 0; worker < 4; ++worker)
            workers.emplace_back([&, worker] {
                for (int n = worker; n < 200; n += 4)
                    Cycle(n, rigLock);
            });
        for (std::thread& thread : workers)
            thread.join();
        // The next passes take the last notices in.
        darvik::test::WaitFor(
            [&] {
                double received = 0, sent = 0;
                monitor.GetTotals(received, sent);
                return received == static_cast<double>(m_received.load()) &&
                       sent == static_cast<double>(m_sent.load());
            },
            std::chrono::seconds(10));
    }
    double received = 0, sent = 0;
    monitor.GetTotals(received, sent);
    EXPECT_EQ(received, static_cast<double>(m_received.load()));
    EXPECT_EQ(sent, static_cast<double>(m_sent.load()));
    monitor.UnwatchLinkEvents();
    EXPECT_FALSE(backend.Watching());
}

TEST_F(LinkChurnTest, ABurstOfFourHundredNoticesBetweenTwoSamplesIsTakenInWhole) {
    // A user's receive buffer: rmem_max as Debian ships it.
    CNetlinkLinkSource source(212992);
    std::vector<LinkCounts> links;
    ASSERT_TRUE(source.Open(links));
    CLinkSum sum;
    sum.Open(links);
    std::vector<LinkEvent> events;
    std::uint64_t received = 0, sent = 0;
    ASSERT_TRUE(source.Sample(events, links));
    {
        CLoop loop([&] {
            pollfd wait{source.EventFd(), POLLIN, 0};
            if (poll(&wait, 1, 10) > 0)
                source.Drain();
        });
        std::mutex rigLock;
        for (int n = 0; n < 200; ++n)
            Cycle(n, rigLock); // 200 links made and removed: 400 notices and more
    }
    testing::internal::CaptureStderr();
    for (int sample = 0; sample < 2; ++sample) { // a new connection's 0, then its count
        events.clear();
        ASSERT_TRUE(source.Sample(events, links));
        for (const LinkEvent& event : events)
            sum.Apply(event);
        sum.Sum(links, received, sent);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no notice was lost";
    EXPECT_EQ(received, m_received.load());
    EXPECT_EQ(sent, m_sent.load());
    EXPECT_EQ(source.DroppedNotices(), 0u);
}

TEST_F(LinkChurnTest, ALossTheKernelReportsIsSaidOnceAndTheTableReadAnew) {
    CNetlinkLinkSource source(4096); // the smallest buffer: a few notices overflow it
    std::vector<LinkCounts> links;
    ASSERT_TRUE(source.Open(links));
    std::vector<LinkEvent> events;
    ASSERT_TRUE(m_rig->AddIdleLinks("idle", 40)) << m_rig->Error();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(source.Sample(events, links));
    ASSERT_TRUE(m_rig->AddIdleLinks("more", 40)) << m_rig->Error();
    source.Drain();
    events.clear();
    ASSERT_TRUE(source.Sample(events, links));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("link notices were lost"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
    EXPECT_GT(source.DroppedNotices(), 0u);
    EXPECT_EQ(links.size(), 80u) << "the dump found every link";
}

TEST_F(LinkChurnTest, HowManyNoticesAUsersBufferHolds) {
    CNetlinkLinkSource source(212992);
    std::vector<LinkCounts> links;
    ASSERT_TRUE(source.Open(links));
    int created = 0;
    while (created < 2000 && source.DroppedNotices() == 0) {
        ASSERT_TRUE(m_rig->AddIdleLinks("h" + std::to_string(created) + "x", 1)) << m_rig->Error();
        ++created;
    }
    RecordProperty("notices_held", created - 1);
    std::printf("a receive buffer of rmem_max 212992 held %d link notices\n", created - 1);
    EXPECT_GT(created, 1);
}
