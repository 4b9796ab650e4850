/*
 * Checks Refresh on its own: how it formats the totals and connection lines, and how it moves link
 * growth into today's and the period's counts without adding loaded counts a second time. Counts
 * are set through the peer and link readings through the fixture.
 */
#include "tests/accounting/AccountingFixture.h"

using darvik::test::AccountingTest;

namespace {

using Peer = CTrafficDlgPeer;

class RefreshTest : public AccountingTest {};

} // namespace

TEST_F(RefreshTest, DisplayLinesInTheirFormats) {
    MakeDialog();
    Peer::Refresh(*m_dlg);
    EXPECT_STREQ(Peer::TotalsLine(*m_dlg), "0.0 MB (R:0.00 S:0.00 - tod:0.00)");
    EXPECT_STREQ(Peer::ConnectionLine(*m_dlg), "0.000 / 0.000 (0.00 / 0.00)");

    // Period 10,485,760 received and 1,048,576 sent, today 524,288 each way.
    Peer::SetPeriod(*m_dlg, 10485760, 1048576);
    Peer::SetToday(*m_dlg, 524288, 524288);
    Peer::Monitor(*m_dlg).AddToTotals(524288, 524288);
    Peer::Refresh(*m_dlg);
    // 11.0 MB is 11,534,336 / 1,048,576, and tod:1.00 is today's 524,288 received plus 524,288
    // sent.
    EXPECT_STREQ(Peer::TotalsLine(*m_dlg), "11.0 MB (R:10.00 S:1.00 - tod:1.00)");

    // Readings 123,456 and 7,890 bytes; 1,792 and 128 bytes over 500 ms are 3.5 and 0.25 KiB/s.
    m_links.SetCounts(m_link, 123456 - 1792, 7890 - 128);
    m_clock.SetTick(START_TICK);
    m_clock.Step();
    m_links.SetCounts(m_link, 123456, 7890);
    m_clock.SetTick(START_TICK + 500);
    m_clock.Step();
    Peer::Refresh(*m_dlg);
    EXPECT_STREQ(Peer::ConnectionLine(*m_dlg), "123.456 / 7.890 (3.50 / 0.25)");
}

TEST_F(RefreshTest, GrowthGoesIntoThePeriodOnceAndLoadedCountsAreNotAddedAgain) {
    WriteFile("darvik.2011-01-13.txt", "7000\r\n700\r\n");
    WriteFile("darvik.2011-01-14.txt", "1000\r\n500\r\n");
    MakeDialog();
    Peer::LoadDay(*m_dlg, COleDateTime(2011, 1, 13, 0, 0, 0));
    Peer::LoadDay(*m_dlg, COleDateTime(2011, 1, 14, 0, 0, 0));
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 8000);
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 1000);
    // Handing today's loaded 1000/500 to the monitor's totals makes them the starting point, so
    // the next refreshes see no growth and the period stays at the loaded sum.
    Peer::Monitor(*m_dlg).AddToTotals(Peer::TodayReceived(*m_dlg), Peer::TodaySent(*m_dlg));

    Peer::Refresh(*m_dlg);
    Peer::Refresh(*m_dlg); // nothing came in between: nothing changes
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 8000);
    EXPECT_EQ(Peer::PeriodSent(*m_dlg), 1200);

    Traffic(300, 30);
    Peer::Refresh(*m_dlg);
    Peer::Refresh(*m_dlg);
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 1300);
    EXPECT_EQ(Peer::TodaySent(*m_dlg), 530);
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 8300);
    EXPECT_EQ(Peer::PeriodSent(*m_dlg), 1230);
}

TEST_F(RefreshTest, TimerMessageOfAnyIdRefreshes) {
    MakeDialog();
    // Two different ids show the refresh does not depend on the timer id. The second adds 1 MiB
    // more, reaching 2 MiB.
    for (UINT_PTR id : {UINT_PTR{1}, UINT_PTR{7}}) {
        Traffic(1048576, 0);
        m_dlg->SendMessage(WM_TIMER, id, 0);
        EXPECT_EQ(Peer::TodayReceived(*m_dlg), id == 1 ? 1048576 : 2097152) << id;
    }
    EXPECT_STREQ(Peer::TotalsLine(*m_dlg), "2.0 MB (R:2.00 S:0.00 - tod:2.00)");
}
