/*
 * Runs CPlanNotifier against a mock notification service on a private session bus, serving the
 * notifier's connection through a watching backend as the program's loop would. A test starts the
 * mock and calls Start and Notify. It then serves the connection until Pending reaches zero and
 * reads back, through TakeUndelivered, any text that did not reach the service. The cases cover a
 * normal delivery, a missing or refusing service, no bus at start, and a bus that ends while a
 * call is pending.
 */
#include "plan/PlanNotifier.h"

#include "tests/support/NotificationMock.h"
#include "tests/support/Requirements.h"
#include "tests/support/WatchingBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using darvik::test::CNotificationMock;
using darvik::test::CPrivateBus;
using darvik::test::CWatchingBackend;

namespace {

// The warning body sent in most cases and compared with what the mock received.
constexpr const char* TEXT = "80 % of the 10 GB plan used: 8.02 GB, 12 days left, 0.16 GB a day";

// The notifier on a private session bus, served by the backend's watches as the program's
// loop serves them.
class PlanNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(darvik::test::PrivateBusMissing());
        // Start reports failure as a non-empty text, so an empty one means the bus is up.
        ASSERT_EQ(m_bus.Start(), "");
    }
    // TearDown runs before the members are destroyed, so the notifier stops while its bus and mock
    // still exist.
    void TearDown() override { m_notifier.Stop(); }

    // Serves the connection until no call is in flight.
    bool Answered(int seconds = 30) {
        // The backend, which is also handed OnTick, serves the watches until Pending is zero or
        // the seconds run out. The tests assert a true result, meaning every call was answered in
        // time.
        return m_backend.RunUntil([&] { return m_notifier.Pending() == 0; }, seconds,
                                  [&] { m_notifier.OnTick(); });
    }
    std::string Undelivered() {
        CString text;
        // TakeUndelivered returning false reads as the empty string here, so tests compare with ""
        // to mean nothing was handed back.
        return m_notifier.TakeUndelivered(text) ? text.GetString() : "";
    }

    CWatchingBackend m_backend;
    CPrivateBus m_bus{CPrivateBus::SESSION_BUS};
    // It is built from m_bus, so it must stay declared after it, because members are constructed
    // in declaration order.
    CNotificationMock m_daemon{m_bus};
    CPlanNotifier m_notifier;
};

} // namespace

TEST_F(PlanNotifierTest, TheWarningGoesToTheNotificationService) {
    ASSERT_EQ(m_daemon.Start(), "");
    m_notifier.Start();
    ASSERT_TRUE(m_notifier.IsConnected());
    EXPECT_EQ(m_backend.Watches(), 1u) << "the connection is served through a watch";
    // The second argument picks the urgency: false gives 1 (normal) and true gives 2 (critical),
    // as the recorded calls show.
    m_notifier.Notify(TEXT, false);
    m_notifier.Notify("100 % of the 10 GB plan used: 10.00 GB, 12 days left, 0.00 GB a day", true);
    // Answered must come before Undelivered, because a text is handed back only once its call has
    // been answered.
    ASSERT_TRUE(Answered());
    EXPECT_EQ(Undelivered(), "");

    const auto calls = m_daemon.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].appName, "Darvik");
    EXPECT_EQ(calls[0].summary, "Darvik");
    EXPECT_EQ(calls[0].body, TEXT);
    EXPECT_EQ(calls[0].icon, "org.darvik.Darvik");
    EXPECT_EQ(calls[0].desktopEntry, "org.darvik.Darvik");
    EXPECT_EQ(calls[0].urgency, 1) << "normal";
    EXPECT_EQ(calls[0].timeout, -1) << "the server's own";
    EXPECT_EQ(calls[1].body, "100 % of the 10 GB plan used: 10.00 GB, 12 days left, 0.00 GB a day");
    EXPECT_EQ(calls[1].urgency, 2) << "critical, for the limit";
}

// Both rows share one fixture, so each first stops the mock; the second row restarts it and makes
// it refuse Notify. In either case the text comes back only after the answer, exactly once, and
// the bus connection stays.
TEST_F(PlanNotifierTest, AWarningThatDoesNotArriveIsHandedBack) {
    struct Row {
        const char* what;
        bool service;
    } rows[] = {
        {"no notification service on the bus", false},
        {"the service refuses the call", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_daemon.Stop();
        if (row.service) {
            ASSERT_EQ(m_daemon.Start(), "");
            ASSERT_EQ(m_daemon.FailNotify(), "");
        }
        m_notifier.Start();
        m_notifier.Notify(TEXT, false);
        EXPECT_EQ(Undelivered(), "") << "not before the answer";
        ASSERT_TRUE(Answered());
        EXPECT_EQ(Undelivered(), TEXT);
        EXPECT_EQ(Undelivered(), "") << "once";
        EXPECT_TRUE(m_notifier.IsConnected()) << "the bus stays";
    }
}

TEST_F(PlanNotifierTest, WithoutASessionBusTheWarningIsHandedBackAtOnce) {
    // With the bus stopped before Start, IsConnected is false and Notify hands the text back at
    // once without leaving a pending call.
    m_bus.Stop();
    m_notifier.Start();
    EXPECT_FALSE(m_notifier.IsConnected());
    m_notifier.Notify(TEXT, false);
    EXPECT_EQ(Undelivered(), TEXT);
    EXPECT_EQ(m_notifier.Pending(), 0u);

    // The bus that comes later is connected at the next warning.
    ASSERT_EQ(m_bus.Start(), "");
    ASSERT_EQ(m_daemon.Start(), "");
    // This Notify connects to the bus started since, so the text is delivered rather than handed
    // back.
    m_notifier.Notify(TEXT, true);
    ASSERT_TRUE(Answered());
    EXPECT_EQ(Undelivered(), "");
    EXPECT_EQ(m_daemon.Calls().size(), 1u);
}

TEST_F(PlanNotifierTest, ABusThatGoesAwayWithACallInFlightHandsItBack) {
    ASSERT_EQ(m_daemon.Start(), "");
    // The mock delays its answer, which keeps the call in flight for the bus to end under.
    ASSERT_EQ(m_daemon.DelayNotify(20), "");
    m_notifier.Start();
    m_notifier.Notify(TEXT, false);
    // Served until the call is out, then the bus ends under it.
    m_backend.RunUntil([] { return false; }, 1, [&] { m_notifier.OnTick(); });
    ASSERT_EQ(m_notifier.Pending(), 1u);
    m_bus.Stop();
    // The pending call ends when the bus goes, so Answered returns. Its text is handed back and
    // the notifier reports no connection.
    ASSERT_TRUE(Answered(10));
    EXPECT_EQ(Undelivered(), TEXT);
    EXPECT_FALSE(m_notifier.IsConnected());
}
