/*
 * Drives the dialog's day-file steps directly through the peer. LoadDay reads a day's two count
 * lines into the period, and into today's counts when the date is today. SaveDay writes today's
 * counts once 30 s of ticks have passed, and Refresh adds link growth to today and the period. The
 * fixture's clock gives both the tick and the local date, so tests advance it to make saves due
 * and to cross midnight. Each test checks the file bytes, the message boxes and the in-memory
 * counts together, so a failed save shows up both as a box and as counts still waiting in memory.
 */
#include "tests/accounting/AccountingFixture.h"

#include "accounting/dayfiles/DayFileFormat.h"
#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxFile.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using darvik::test::AccountingTest;
using darvik::test::LocalTime;

namespace {

using Peer = CTrafficDlgPeer;
constexpr const char* TODAY_FILE = "darvik.2011-01-14.txt";

// StartWriter must come before DueSave. The first SaveDay only takes its tick reading, so without
// it the first DueSave would be that never-saving first call.
class DayFileTest : public AccountingTest {
protected:
    // The dialog with today's counts, after today's file was loaded and the first (never
    // saving) call of SaveDay.
    void StartWriter(double received, double sent) {
        MakeDialog();
        Peer::LoadDay(*m_dlg, COleDateTime(m_clock.Now()));
        Peer::SetToday(*m_dlg, received, sent);
        // Records the starting tick and writes nothing, as the first row of the tick test below
        // requires.
        Peer::SaveDay(*m_dlg);
    }
    void DueSave() {
        // Exactly the 30000 ms interval the tick test shows is enough; one millisecond less would
        // leave the save not yet due.
        m_clock.Advance(30000);
        Peer::SaveDay(*m_dlg);
    }
};

} // namespace

// Each row resets the writer and removes the file, so whether the file exists afterwards shows
// whether the second call saved. The wrap rows check the unsigned 32-bit difference: going from
// 4294967000 to 29704 takes 296 ticks to reach 2^32 and then 29704 more, exactly 30000.
TEST_F(DayFileTest, SavesComeThirtySecondsApartByTheUnsignedTickDifference) {
    struct Row {
        const char* what;
        DWORD first, later;
        bool saved;
    } rows[] = {
        {"the first call never saves", START_TICK, START_TICK, false},
        {"29999 ms later", START_TICK, START_TICK + 29999, false},
        {"30000 ms later", START_TICK, START_TICK + 30000, true},
        {"across the wrap, 29999 ms", 4294967000u, 29703, false},
        {"across the wrap, 30000 ms", 4294967000u, 29704, true},
    };
    MakeDialog();
    for (const Row& row : rows) {
        // Makes the next SaveDay a first call again, so no tick from an earlier row carries over.
        CTrafficDlg::ResetDayWriter();
        unlink(TODAY_FILE);
        m_clock.SetTick(row.first);
        Peer::SaveDay(*m_dlg);
        m_clock.SetTick(row.later);
        Peer::SaveDay(*m_dlg);
        EXPECT_EQ(Exists(TODAY_FILE), row.saved) << row.what;
    }
}

TEST_F(DayFileTest, SaveWritesBothLinesWithCrLfFromTheFirstByte) {
    // The old content is longer than anything written and has a third line, so a save that
    // overwrote in place without truncating would leave old bytes behind.
    WriteFile(TODAY_FILE, "99999999999\r\n99999999999\r\nold third line\r\n");
    StartWriter(1234567, 89012);
    DueSave();
    EXPECT_EQ(ReadFile(TODAY_FILE), "1234567\r\n89012\r\n") << "the first save replaces the file";
    Peer::SetToday(*m_dlg, 1234568, 89013);
    DueSave();
    EXPECT_EQ(ReadFile(TODAY_FILE), "1234568\r\n89013\r\n");
    Peer::SetToday(*m_dlg, 5, 6);
    DueSave();
    EXPECT_EQ(ReadFile(TODAY_FILE), "5\r\n6\r\n") << "a shorter text leaves nothing of the longer one";
}

// Zero before each load leaves the period showing only that file's counts, and anything short of
// two readable lines adds nothing. The last row is above 2^53, where a double no longer holds
// every integer, and it is refused rather than rounded.
TEST_F(DayFileTest, LoadDayReadsTwoLinesOrNothing) {
    struct Row {
        const char* what;
        const char* content;
        double received, sent;
    } rows[] = {
        {"two lines and a third", "500\r\n300\r\nwhatever\r\n", 500, 300},
        {"without final line break", "500\r\n300", 500, 300},
        {"plain line feeds", "500\n300\n", 500, 300},
        {"past 2^32", "5368709120\r\n4294967296\r\n", 5368709120.0, 4294967296.0},
        {"only one line", "500\r\n", 0, 0},
        {"only 500", "500", 0, 0},
        {"empty", "", 0, 0},
        {"a count beyond what is exact", "9007199254740993\r\n1\r\n", 0, 0},
    };
    MakeDialog();
    for (const Row& row : rows) {
        WriteFile("darvik.2011-01-10.txt", row.content);
        Peer::Zero(*m_dlg);
        Peer::LoadDay(*m_dlg, COleDateTime(2011, 1, 10, 0, 0, 0));
        EXPECT_EQ(Peer::PeriodReceived(*m_dlg), row.received) << row.what;
        EXPECT_EQ(Peer::PeriodSent(*m_dlg), row.sent) << row.what;
        EXPECT_EQ(Peer::TodayReceived(*m_dlg), 0) << row.what << ": a past day leaves today alone";
    }
    Peer::Zero(*m_dlg);
    Peer::LoadDay(*m_dlg, COleDateTime(2011, 1, 9, 0, 0, 0)); // no such file
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 0);

    WriteFile(TODAY_FILE, "40\r\n4\r\n");
    // Loading today's date replaces today's 1/1 with 40/4 instead of adding to them, and it also
    // adds 40 to the period, which was 0.
    Peer::SetToday(*m_dlg, 1, 1);
    Peer::LoadDay(*m_dlg, COleDateTime(2011, 1, 14, 0, 0, 0));
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 40);
    EXPECT_EQ(Peer::TodaySent(*m_dlg), 4);
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 40);
}

// Content that does not parse is copied to the name plus .orig before any save can overwrite it.
// The second load shows that an existing copy is kept and the next free name, .orig.1, is used
// instead.
TEST_F(DayFileTest, UnreadableFileOfTodayIsKeptBeforeTheFirstSaveEmptiesIt) {
    WriteFile(TODAY_FILE, "123456789");
    MakeDialog();
    Peer::LoadDay(*m_dlg, COleDateTime(2011, 1, 14, 0, 0, 0));
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 0);
    EXPECT_EQ(ReadFile(std::string(TODAY_FILE) + ".orig"), "123456789");

    // A second start finds the copy taken and keeps another one.
    Peer::LoadDay(*m_dlg, COleDateTime(2011, 1, 14, 0, 0, 0));
    EXPECT_EQ(ReadFile(std::string(TODAY_FILE) + ".orig.1"), "123456789");

    // An empty file has nothing to keep; a past day's file is never emptied.
    WriteFile("darvik.2011-01-13.txt", "77");
    Peer::LoadDay(*m_dlg, COleDateTime(2011, 1, 13, 0, 0, 0));
    EXPECT_FALSE(Exists("darvik.2011-01-13.txt.orig"));
}

TEST_F(DayFileTest, MidnightWithAFileOpen) {
    m_clock.SetNow(LocalTime(2011, 1, 14, 23, 59, 20)); // the first due save comes at 23:59:50
    StartWriter(0, 0);
    Peer::SetPeriod(*m_dlg, 9000, 900);
    DueSave(); // opens the 14th's file
    Traffic(1000, 100);
    // This refresh books 1000/100 to the 14th before the date changes. The 77/7 that come after it
    // are read only by the next refresh, so they count for the 15th.
    Peer::Refresh(*m_dlg);
    m_clock.SetNow(LocalTime(2011, 1, 15, 0, 0, 10));
    Traffic(77, 7); // a pass between the last refresh and the save: the new day's bytes
    DueSave();
    // The save at the change of day closes the 14th with the counts of its last refresh and
    // creates the 15th at zero. Today drops to 0, but the period keeps 10000, the 9000 that was
    // set plus 1000.
    EXPECT_EQ(ReadFile(TODAY_FILE), "1000\r\n100\r\n" + Marker(1000, 100, 2));
    EXPECT_EQ(ReadFile("darvik.2011-01-15.txt"), "0\r\n0\r\n" + Marker(1000, 100, 4));
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 0);
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 10000) << "the period keeps the old day";

    Traffic(2048, 0);
    Peer::Refresh(*m_dlg);
    // 2125 is the 77 from before the save plus the 2048 now, and the period reaches 10000 + 2125 =
    // 12125.
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 2125);
    EXPECT_EQ(Peer::TodaySent(*m_dlg), 7);
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 12125);
    // Values are in units of 1,048,576: 12125 gives R:0.01, 7 gives S:0.00, and today's 2132 bytes
    // give tod:0.00.
    EXPECT_STREQ(Peer::TotalsLine(*m_dlg), "0.0 MB (R:0.01 S:0.00 - tod:0.00)");
    DueSave();
    EXPECT_EQ(ReadFile("darvik.2011-01-15.txt"), "2125\r\n7\r\n" + Marker(3125, 107, 5));
    EXPECT_EQ(ReadFile(TODAY_FILE), "1000\r\n100\r\n" + Marker(1000, 100, 2));
}

// The date moves from 14 January to 14 February between two saves. The save still closes the
// January file and starts the February one at zero, so a matching day number alone does not count
// as the same day.
TEST_F(DayFileTest, SameDayOfTheNextMonthAfterAPauseIsAChangeOfDay) {
    StartWriter(500, 50);
    DueSave();
    Traffic(500, 50);
    Peer::Refresh(*m_dlg);
    m_clock.SetNow(LocalTime(2011, 2, 14, 12));
    DueSave();
    EXPECT_EQ(ReadFile(TODAY_FILE), "500\r\n50\r\n" + Marker(500, 50, 2));
    EXPECT_EQ(ReadFile("darvik.2011-02-14.txt"), "0\r\n0\r\n" + Marker(500, 50, 4));
}

TEST_F(DayFileTest, MidnightWhileNoFileCouldBeOpened) {
    CStdioFile other; // another instance holds the 14th's file
    ASSERT_TRUE(other.Open(TODAY_FILE, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite));
    StartWriter(0, 0);
    Traffic(700, 70);
    Peer::Refresh(*m_dlg);
    DueSave();
    ASSERT_EQ(m_backend.Boxes().size(), 1u);
    // The 14th's file was never written, so its 700/70 are not zeroed at the change of day. They
    // carry into the 15th's file together with the 300/30 that follow.
    m_clock.SetNow(LocalTime(2011, 1, 15, 0, 0, 5));
    Traffic(300, 30);
    Peer::Refresh(*m_dlg);
    DueSave();
    EXPECT_EQ(ReadFile("darvik.2011-01-15.txt"), "1000\r\n100\r\n" + Marker(1000, 100, 1))
        << "both days' counts, no reset";
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 1000);
}

// Three ways opening today's file can fail: another holder with a share lock taken after the
// start, a symbolic link in the file's place, and a removed working directory.
enum class Blocker { OTHER_INSTANCE, SYMBOLIC_LINK, DIRECTORY_GONE };

class FailedOpeningTest : public DayFileTest, public ::testing::WithParamInterface<Blocker> {};

TEST_P(FailedOpeningTest, ShowsOneBoxAtATimeKeepsCountingAndHarmsNoOtherFile) {
    std::string intact, bytes; // a file whose bytes must stay as they were
    CStdioFile other;
    switch (GetParam()) {
    case Blocker::OTHER_INSTANCE:
        // It takes today's file after the start read it.
        intact = TODAY_FILE;
        bytes = "4444\r\n44\r\n";
        WriteFile(intact, bytes);
        break;
    case Blocker::SYMBOLIC_LINK:
        intact = "target.txt";
        bytes = "precious\n";
        WriteFile(intact, bytes);
        ASSERT_EQ(symlink("target.txt", TODAY_FILE), 0);
        break;
    case Blocker::DIRECTORY_GONE:
        m_dir.RemoveNow();
        break;
    }
    StartWriter(1234, 56);
    Peer::Monitor(*m_dlg).AddToTotals(1234, 56);
    // The holder opens the file only after StartWriter, so the load has already read it and only
    // the saves meet the lock.
    if (GetParam() == Blocker::OTHER_INSTANCE) {
        ASSERT_TRUE(other.Open(TODAY_FILE, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite |
                                               CFile::shareDenyWrite));
    }

    // While the first box is open, two more due saves fail without a box over it.
    m_backend.OnNextBox([&] {
        TickAfter(30000);
        TickAfter(30000);
    });
    DueSave();
    ASSERT_EQ(m_backend.Boxes().size(), 1u);
    const auto& box = m_backend.Boxes().back();
    EXPECT_STREQ(box.text, "failed to open file 2011-01-14");
    EXPECT_STREQ(box.caption, AfxGetAppName());
    EXPECT_EQ(box.type & MB_ICONMASK, MB_ICONWARNING);

    // Once it is closed, the next failure shows a box again; the counts go on.
    Traffic(10, 1);
    // A due save after the box has closed fails again and shows a second box, while the refresh
    // still adds the 10 bytes: 1234 + 10 = 1244.
    TickAfter(30000);
    EXPECT_EQ(m_backend.Boxes().size(), 2u);
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 1244);
    // The held bytes must be unchanged, so opening may neither write through the link into
    // target.txt nor truncate the other holder's file.
    if (!intact.empty()) {
        EXPECT_EQ(ReadFile(intact), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Blockers, FailedOpeningTest,
                         ::testing::Values(Blocker::OTHER_INSTANCE, Blocker::SYMBOLIC_LINK,
                                           Blocker::DIRECTORY_GONE));

TEST_F(DayFileTest, WriteErrorReachesTheStopBoxAndTheNextSaveCarriesOn) {
    StartWriter(1, 1);
    DueSave();
    ASSERT_EQ(ReadFile(TODAY_FILE), "1\r\n1\r\n");

    // Files of this process may hold 4 bytes: the next save's write fails.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    // SIGXFSZ is ignored so that writing past the limit fails with an error instead of ending the
    // test process. The previous handler and limit are restored right after the one due save.
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &limit);
    Peer::SetToday(*m_dlg, 1234567, 89012);
    Peer::Monitor(*m_dlg).AddToTotals(1234567, 89012);
    TickAfter(30000);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    ASSERT_EQ(m_backend.Boxes().size(), 1u);
    // A failed write shows a stop icon naming the file, unlike the warning box of a failed
    // opening.
    EXPECT_EQ(m_backend.Boxes()[0].type & MB_ICONMASK, MB_ICONSTOP);
    EXPECT_NE(m_backend.Boxes()[0].text.Find(TODAY_FILE), -1) << m_backend.Boxes()[0].text.GetString();

    // Half a second later no save is due, because the 30 s wait starts again from the failed save.
    TickAfter(500);
    EXPECT_EQ(m_backend.Boxes().size(), 1u) << "the next save is 30 s after the failed one";
    TickAfter(30000);
    EXPECT_EQ(m_backend.Boxes().size(), 1u);
    const std::string content = ReadFile(TODAY_FILE);
    // Without the limit the next due save succeeds with no new box. Only the first 16 bytes, the
    // two count lines, are compared.
    EXPECT_EQ(content.substr(0, 16), "1234567\r\n89012\r\n");
}

TEST_F(DayFileTest, ChangeOfDayWhileTheCollectionThreadKeepsAddingLosesNoByte) {
    m_clock.SetNow(LocalTime(2011, 1, 14, 23, 0, 0));
    m_clock.SetAdvanceOnSleep(false); // passes follow each other every millisecond
    // Built directly and zeroed, so both days start at 0 and every counted byte comes from the
    // thread below.
    m_dlg = std::make_unique<CTrafficDlg>();
    Peer::Zero(*m_dlg);
    Peer::Refresh(*m_dlg);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> received{0}, sent{0};
    // Adds 1 received and 3 sent per pass and keeps its own tally, so the files can be checked
    // against exactly what was added.
    std::thread traffic([&] {
        while (!stop.load()) {
            m_links.AddTraffic(m_link, 1, 3);
            received += 1;
            sent += 3;
            std::this_thread::yield();
        }
    });
    // Iteration 50 makes the first save due on the 14th. Iteration 150 jumps past midnight and
    // makes the next save the change of day while the thread is still adding.
    for (int i = 0; i < 300; ++i) {
        if (i == 50)
            m_clock.Advance(30000); // opens the 14th's file
        if (i == 150) {
            m_clock.SetNow(LocalTime(2011, 1, 15, 0, 0, 5));
            m_clock.Advance(30000); // the change of day
        }
        Peer::Refresh(*m_dlg);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop = true;
    traffic.join();
    const int seen = m_links.Samples();
    // Waits until Samples has grown by three so that the final refresh and save see the last
    // additions.
    while (m_links.Samples() < seen + 3)
        std::this_thread::yield();
    m_clock.Advance(30000);
    Peer::Refresh(*m_dlg);

    double oldReceived = 0, oldSent = 0, newReceived = 0, newSent = 0;
    ASSERT_TRUE(ParseDayText(ReadFile(TODAY_FILE), oldReceived, oldSent));
    ASSERT_TRUE(ParseDayText(ReadFile("darvik.2011-01-15.txt"), newReceived, newSent));
    EXPECT_GT(oldReceived, 0);
    EXPECT_GT(newReceived, 0);
    // Each day holds part of the traffic, and the two together equal the thread's tally, so no
    // byte was dropped or counted on both sides of midnight.
    EXPECT_EQ(oldReceived + newReceived, static_cast<double>(received.load()));
    EXPECT_EQ(oldSent + newSent, static_cast<double>(sent.load()));
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), static_cast<double>(received.load()));
}
