/*
 * Tests how the period's first day is computed and how the dialog loads the period from its day
 * files, including the case where the date crosses midnight onto a new period's first day.
 * PeriodStart is checked on its own. The fixture tests call the dialog through the peer: Zero and
 * LoadPeriod to load, and SaveDay and Refresh to save and count. WriteEveryDay puts 1 received
 * byte in each day's file, so the period's received total equals the number of days read. It puts
 * the day of the month in as sent bytes, so today's sent count shows which file was read last.
 */
#include "tests/accounting/AccountingFixture.h"

#include "accounting/dayfiles/AccountingPeriod.h"
#include "platform/afx/AfxProfile.h"

#include <cstdlib>
#include <fstream>

using darvik::test::AccountingTest;
using darvik::test::LocalTime;

namespace {

using Peer = CTrafficDlgPeer;

class PeriodTest : public AccountingTest {
protected:
    // One received byte in the day file of every day from November 2010 to May 2011, and the
    // day's number of the month as sent bytes.
    void WriteEveryDay() {
        for (COleDateTime date(2010, 11, 1, 0, 0, 0); date <= COleDateTime(2011, 5, 31, 0, 0, 0);
             date += COleDateTimeSpan(1, 0, 0, 0))
            WriteFile(std::string("darvik.") + date.Format("%Y-%m-%d").GetString() + ".txt",
                      "1\r\n" + std::to_string(date.GetDay()) + "\r\n");
    }
    // The profile text is read straight from the config directory, so the tests check the exact
    // lines that were written back.
    std::string ProfileText() const { return ReadFile(m_dir.Path() + "/config/darvik.ini"); }
};

} // namespace

TEST(AccountingPeriod, StartOfThePeriodThatHoldsADate) {
    struct Row {
        int firstDay;
        int year, month, day;
        const char* start;
    } rows[] = {
        {1, 2011, 1, 10, "2011-01-01"},   {15, 2011, 1, 10, "2010-12-15"}, {15, 2011, 3, 15, "2011-03-15"},
        {31, 2011, 4, 30, "2011-03-31"},  {30, 2011, 3, 10, "2011-03-01"}, {31, 2011, 2, 28, "2011-01-31"},
        {31, 2011, 3, 1, "2011-03-01"},   {31, 2011, 3, 31, "2011-03-31"}, {29, 2012, 3, 1, "2012-02-29"},
        {0, 2011, 1, 10, "2011-01-01"},   {-3, 2011, 1, 10, "2011-01-01"}, {99, 2011, 4, 30, "2011-03-31"},
        {99, 2011, 12, 31, "2011-12-31"}, {31, 2011, 1, 5, "2010-12-31"},
    };
    // A first day of 0 or -3 behaves like 1, and 99 behaves like 31. If the month lacks the first
    // day, the period starts on the 1st of the following month: with 30, the period holding the
    // 10th of March starts on the 1st of March.
    for (const Row& row : rows) {
        COleDateTime today(row.year, row.month, row.day, 0, 0, 0);
        EXPECT_STREQ(PeriodStart(today, row.firstDay).Format("%Y-%m-%d"), row.start)
            << row.firstDay << " on " << today.Format("%Y-%m-%d").GetString();
    }
}

TEST_F(PeriodTest, LoadPeriodReadsEveryDayFromTheStartToToday) {
    struct Row {
        const char* profile; // null: no profile file
        int year, month, day;
        double days;
        const char* writtenBack;
    } rows[] = {
        {nullptr, 2011, 1, 14, 14, "1"}, {"15", 2011, 1, 10, 27, "15"},       {"15", 2011, 3, 15, 1, "15"},
        {"31", 2011, 4, 30, 31, "31"},   {"30", 2011, 3, 10, 10, "30"},       {"31", 2011, 2, 28, 29, "31"},
        {"31", 2011, 3, 1, 1, "31"},     {"0", 2011, 1, 14, 14, "0"},         {"-3", 2011, 1, 14, 14, "-3"},
        {"99", 2011, 4, 30, 31, "99"},   {"015 ; old", 2011, 1, 20, 6, "15"},
    };
    // Day files are written once. Each row then only changes the profile and the clock.
    WriteEveryDay();
    MakeDialog();
    for (const Row& row : rows) {
        // The profile is deleted before each row, so the null row really runs without one and the
        // written-back text belongs to this row alone.
        std::remove((m_dir.Path() + "/config/darvik.ini").c_str());
        if (row.profile != nullptr) {
            WritePrivateProfileStringA("Init", "FirstDay", row.profile, "darvik.ini");
        }
        m_clock.SetNow(LocalTime(row.year, row.month, row.day, 12));
        // The counts are zeroed first, so one row's loaded days are not added to the next row's.
        Peer::Zero(*m_dlg);
        Peer::LoadPeriod(*m_dlg);
        // "015 ; old" is read as 15, so the period runs from the 15th to the 20th and counts 6
        // days. FirstDay=15 is then written back.
        EXPECT_EQ(Peer::PeriodReceived(*m_dlg), row.days)
            << row.profile << " on " << row.month << "-" << row.day;
        EXPECT_EQ(Peer::TodayReceived(*m_dlg), 1) << "today's file is read, and last";
        EXPECT_EQ(Peer::TodaySent(*m_dlg), row.day);
        // Values that are only acted on after limiting, such as 0, -3 and 99, are written back as
        // they stood.
        EXPECT_EQ(ProfileText(), std::string("[Init]\nFirstDay=") + row.writtenBack + "\n");
    }
}

TEST_F(PeriodTest, MidnightOntoTheFirstDayOfANewPeriodStartsThePeriodAfresh) {
    struct Row {
        const char* what;
        int firstDay;
        std::time_t before, after;
        double periodAfter;
    } rows[] = {
        {"midnight within a period", 15, LocalTime(2011, 1, 13, 23, 59, 40), LocalTime(2011, 1, 14, 0, 0, 10),
         5000},
        {"midnight onto the first day", 15, LocalTime(2011, 1, 14, 23, 59, 40),
         LocalTime(2011, 1, 15, 0, 0, 10), 0},
        {"a pause over the first day", 15, LocalTime(2011, 1, 10, 12), LocalTime(2011, 1, 20, 12), 0},
        {"onto the 1st when the month lacks the 31st", 31, LocalTime(2011, 2, 28, 23, 59, 40),
         LocalTime(2011, 3, 1, 0, 0, 10), 0},
    };
    for (const Row& row : rows) {
        // The day writer and the dialog are dropped each row, so no file opened by the previous
        // row stays in use.
        CTrafficDlg::ResetDayWriter();
        m_dlg.reset();
        m_clock.Release();
        m_clock.SetNow(row.before - 30);
        MakeDialog();
        Peer::SetFirstDay(*m_dlg, row.firstDay);
        // 4000 received bytes are stored before midnight, and the 1000 counted before the jump
        // bring the period to 5000.
        Peer::SetPeriod(*m_dlg, 4000, 0);
        Peer::SaveDay(*m_dlg);
        m_clock.Advance(30000);
        // The second save, 30 s later, opens the old day's file, so the next save finds a day that
        // has changed.
        Peer::SaveDay(*m_dlg); // opens the old day's file
        Traffic(1000, 0);
        Peer::Refresh(*m_dlg);
        m_clock.SetNow(row.after);
        m_clock.Advance(30000);
        // This save comes after the jump. The period stays at 5000 within a period. Crossing onto
        // the first day, or pausing past it, starts the period again at 0.
        Peer::SaveDay(*m_dlg);
        EXPECT_EQ(Peer::PeriodReceived(*m_dlg), row.periodAfter) << row.what;
        Traffic(300, 0);
        Peer::Refresh(*m_dlg);
        // Counting after the jump adds to the new day and to the period alike.
        EXPECT_EQ(Peer::PeriodReceived(*m_dlg), row.periodAfter + 300) << row.what;
        EXPECT_EQ(Peer::TodayReceived(*m_dlg), 300) << row.what;
    }
}
