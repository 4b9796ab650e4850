// A year in virtual time: the accounting runs through 400 days of the fake clock in coarse
// steps, the collection thread held and stepped, with random traffic, reconnections, links
// leaving, pauses, clock steps around midnight and restarts (closed, or killed without the last
// save), under the daylight-saving changes of Europe/Berlin. An oracle books every byte to the
// day of the refresh that first takes it and checks every day file and the period after each day.

#include "tests/accounting/AccountingFixture.h"

#include "accounting/dayfiles/AccountingPeriod.h"
#include "accounting/dayfiles/DayFileFormat.h"
#include "platform/afx/AfxProfile.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <unistd.h>
#include <vector>

using darvik::test::AccountingTest;
using darvik::test::LocalTime;

namespace {

using Peer = CTrafficDlgPeer;
constexpr std::uint64_t SEED = 20110110;
constexpr int DAYS = 400;
constexpr DWORD SAVE_INTERVAL = 30000;

// Sets TZ for the guard's lifetime and restores it.
class CTimeZone {
public:
    explicit CTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~CTimeZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

std::int64_t DayKey(const COleDateTime& date) {
    return date.GetDayNumber();
}

COleDateTime Midnight(std::time_t moment) {
    const COleDateTime local(moment);
    COleDateTime day;
    day.SetDate(local.GetYear(), local.GetMonth(), local.GetDay());
    return day;
}

std::time_t NextMidnight(const COleDateTime& day) {
    const COleDateTime next = day + COleDateTimeSpan(1, 0, 0, 0);
    return LocalTime(next.GetYear(), next.GetMonth(), next.GetDay());
}

struct Counts {
    double received = 0, sent = 0;
};

// Makes the temporary directories that follow it in memory, where the system has such a place:
// the year's thousands of saves each end with an fsync.
struct CInMemory {
    CInMemory() {
        if (access("/dev/shm", W_OK) == 0)
            setenv("TMPDIR", "/dev/shm", 1);
    }
    ~CInMemory() { unsetenv("TMPDIR"); }
};

class YearTest : public AccountingTest {
protected:
    CInMemory m_inMemory;
    darvik::test::CTempDir m_memoryDir; // the working directory while the test runs
    // What the program holds and writes, as the oracle sees it.
    std::map<std::int64_t, Counts> m_booked; // by day: every byte taken by a refresh of that day
    Counts m_pending;                        // given to the links, not yet taken by a refresh
    Counts m_unsaved;                        // taken since the last save of the run's day
    COleDateTime m_runDay;                   // the day the run writes to: only ever forward
    DWORD m_lastSave = 0;
    int m_firstDay = 1;
    std::vector<int> m_live;
    std::mt19937_64 m_random{SEED};
    std::time_t m_now = 0;
    DWORD m_tick = START_TICK;

    std::uint64_t Draw(std::uint64_t low, std::uint64_t high) {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(m_random);
    }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }

    void SetClock() {
        m_clock.SetNow(m_now);
        m_clock.SetTick(m_tick);
    }

    void StartRun() {
        m_clock.Release();
        CTrafficDlg::ResetDayWriter();
        WritePrivateProfileStringA("Init", "FirstDay", std::to_string(m_firstDay).c_str(), "darvik.ini");
        SetClock();
        m_clock.Hold();
        m_dlg = std::make_unique<CTrafficDlg>();
        m_clock.WaitForSleeps(1);
        SetClock();
        Peer::InitDialog(*m_dlg);
        m_runDay = Midnight(m_now);
        m_lastSave = m_tick;
        m_pending = {};
    }

    // Ends the run, with its last save or as killed; the links go while it is down.
    void EndRun(bool killed) {
        if (killed) {
            m_booked[DayKey(m_runDay)].received -= m_unsaved.received;
            m_booked[DayKey(m_runDay)].sent -= m_unsaved.sent;
        } else {
            m_dlg->SendMessage(WM_DESTROY);
        }
        m_unsaved = {};
        m_dlg.reset();
        for (int link : m_live)
            m_links.RemoveLink(link);
        m_live.clear();
    }

    // Links come and go, traffic flows, the collection thread takes it in, and one timer tick
    // refreshes after `seconds` of virtual time.
    void Step(std::int64_t seconds, std::int64_t clockShift = 0) {
        if (m_live.empty() && Chance(0.3)) {
            // A new connection reads 0 for one sample before it counts.
            m_live.push_back(m_links.AddLink());
            m_clock.Step();
        } else if (!m_live.empty() && Chance(0.05)) {
            m_live.push_back(m_links.AddLink());
        }
        if (!m_live.empty() && Chance(0.03)) { // a link leaves, or the connection ends
            const std::size_t i = Draw(0, m_live.size() - 1);
            m_links.RemoveLink(m_live[i]);
            m_live.erase(m_live.begin() + static_cast<long>(i));
        }
        for (int link : m_live) {
            const std::uint64_t received = Chance(0.7) ? Draw(0, 5000000) : 0;
            const std::uint64_t sent = Chance(0.7) ? Draw(0, 500000) : 0;
            m_links.AddTraffic(link, received, sent);
            m_pending.received += static_cast<double>(received);
            m_pending.sent += static_cast<double>(sent);
        }
        m_clock.Step();
        m_now += seconds + clockShift;
        m_tick += static_cast<DWORD>(seconds * 1000);
        SetClock();
        Refresh();
    }

    void Refresh() {
        if (m_now >= NextMidnight(m_runDay)) {
            m_runDay = Midnight(m_now);
            m_unsaved = {};
            m_lastSave = m_tick;
        }
        Counts& today = m_booked[DayKey(m_runDay)];
        today.received += m_pending.received;
        today.sent += m_pending.sent;
        m_unsaved.received += m_pending.received;
        m_unsaved.sent += m_pending.sent;
        m_pending = {};
        m_dlg->SendMessage(WM_TIMER, 1, 0);
        if (m_tick - m_lastSave >= SAVE_INTERVAL) {
            m_lastSave = m_tick;
            m_unsaved = {};
        }
    }

    void Check() {
        for (const auto& [key, booked] : m_booked) {
            COleDateTime date(1970, 1, 1, 0, 0, 0);
            date += COleDateTimeSpan(static_cast<long>(key), 0, 0, 0);
            const std::string name = DayFileName(date).GetString();
            const bool current = key == DayKey(m_runDay);
            const double received = booked.received - (current ? m_unsaved.received : 0);
            const double sent = booked.sent - (current ? m_unsaved.sent : 0);
            double fileReceived = 0, fileSent = 0;
            if (Exists(name)) {
                ASSERT_TRUE(ParseDayText(ReadFile(name), fileReceived, fileSent)) << name;
            }
            ASSERT_EQ(fileReceived, received) << name;
            ASSERT_EQ(fileSent, sent) << name;
        }
        Counts period;
        for (COleDateTime date = PeriodStart(m_runDay, m_firstDay); date <= m_runDay;
             date += COleDateTimeSpan(1, 0, 0, 0)) {
            period.received += m_booked[DayKey(date)].received;
            period.sent += m_booked[DayKey(date)].sent;
        }
        ASSERT_EQ(Peer::PeriodReceived(*m_dlg), period.received) << m_runDay.Format("%Y-%m-%d").GetString();
        ASSERT_EQ(Peer::PeriodSent(*m_dlg), period.sent) << m_runDay.Format("%Y-%m-%d").GetString();
    }
};

} // namespace

TEST_F(YearTest, FourHundredDaysOfTrafficEndUpInTheirDayFilesOnce) {
    std::cout << "seed " << SEED << std::endl;
    CTimeZone zone("Europe/Berlin");
    m_links.RemoveLink(m_link);
    m_clock.SetAdvanceOnSleep(false);
    m_now = LocalTime(2011, 1, 10, 12);
    m_firstDay = static_cast<int>(Draw(1, 31));
    const bool changesFirstDay = Chance(0.5);
    std::cout << "first day " << m_firstDay << (changesFirstDay ? ", changed at restarts" : "") << std::endl;
    StartRun();

    int shortDays = 0, longDays = 0, restarts = 0, kills = 0, pauses = 0;
    for (int day = 0; day < DAYS; ++day) {
        const COleDateTime today = Midnight(m_now);
        const std::time_t midnight = NextMidnight(today);
        const std::int64_t length = midnight - LocalTime(today.GetYear(), today.GetMonth(), today.GetDay());
        shortDays += length == 23 * 3600;
        longDays += length == 25 * 3600;

        // The day in coarse steps, up to a few minutes before midnight.
        const bool restartToday = Chance(0.08);
        while (m_now < midnight - 150) {
            Step(std::min<std::int64_t>(static_cast<std::int64_t>(Draw(31, 4 * 3600)),
                                        midnight - 150 - m_now + 1));
            if (restartToday && Chance(0.2) && m_now < midnight - 150) {
                const bool killed = Chance(0.5);
                EndRun(killed);
                ++restarts;
                kills += killed;
                if (changesFirstDay && Chance(0.5))
                    m_firstDay = static_cast<int>(Draw(1, 31));
                m_tick += static_cast<DWORD>(Draw(1000, 600000));
                m_now += static_cast<std::int64_t>(Draw(1, 600));
                StartRun();
            }
        }
        if (Chance(0.04)) {
            // A pause of the whole system over one or more midnights.
            const std::int64_t pause = static_cast<std::int64_t>(Draw(3600, 3 * 86400));
            ++pauses;
            Step(pause);
        } else {
            // Around midnight in short steps, with the clock stepped by 2 minutes and back.
            const std::int64_t shift = Chance(0.5) ? 120 : -120;
            bool shifted = false, restored = false;
            while (m_now < midnight + 150 || (shifted && !restored)) {
                std::int64_t clockShift = 0;
                if (!shifted && Chance(0.1)) {
                    clockShift = shift;
                    shifted = true;
                } else if (shifted && !restored && Chance(0.1)) {
                    clockShift = -shift;
                    restored = true;
                }
                Step(static_cast<std::int64_t>(Draw(1, 30)), clockShift);
            }
        }
        Check();
        if (HasFatalFailure()) {
            ADD_FAILURE() << "on day " << day << ", " << m_runDay.Format("%Y-%m-%d").GetString();
            return;
        }
    }
    EndRun(false);
    std::cout << restarts << " restarts (" << kills << " killed), " << pauses << " pauses" << std::endl;
    EXPECT_GT(shortDays, 0) << "a 23-hour day";
    EXPECT_GT(longDays, 0) << "a 25-hour day";
    EXPECT_GT(kills, 0);
    EXPECT_GT(restarts, kills);
}
