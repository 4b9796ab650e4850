#include "tests/accounting/AccountingFixture.h"

#include <cstdlib>
#include <functional>
#include <sys/stat.h>

using darvik::test::AccountingTest;
using darvik::test::LocalTime;

namespace {

using Peer = CTrafficDlgPeer;
constexpr const char* TODAY_FILE = "darvik.2011-01-14.txt";

// A run of the program ends without its last save, as after a crash, and a new one starts
// with the links as the test leaves them.
class RestartTest : public AccountingTest {
protected:
    void Start() {
        CTrafficDlg::ResetDayWriter();
        m_clock.Release();
        MakeDialog();
        Peer::InitDialog(*m_dlg);
    }
    // The first run: 1000/100 bytes saved with their marker, 500/50 more after the save, then
    // a crash.
    void FirstRunAndCrash() {
        Start();
        Traffic(1000, 100);
        RefreshUntilTheFirstSave();
        ASSERT_EQ(ReadFile(TODAY_FILE), "1000\r\n100\r\n" + Marker(1000, 100, 2));
        Traffic(500, 50);
        Peer::Refresh(*m_dlg);
        m_dlg.reset(); // no last save
    }
    // Refreshes as the timer does until the first due save has written today's file.
    void RefreshUntilTheFirstSave() {
        Peer::Refresh(*m_dlg);
        m_clock.Advance(30000);
        Peer::Refresh(*m_dlg);
        Peer::Refresh(*m_dlg);
        m_clock.Advance(30000);
        Peer::Refresh(*m_dlg);
    }
    // Starts with today's file holding 1000/100 and `third`, the link at 1500/150.
    void StartWithThirdLine(const std::string& third) {
        WriteFile(TODAY_FILE, "1000\r\n100\r\n" + third);
        m_links.SetCounts(m_link, 1500, 150);
        Start();
        Peer::Refresh(*m_dlg);
    }
};

} // namespace

TEST_F(RestartTest, OnlyWhatTheConnectionCarriedSinceTheMarkedSaveIsNew) {
    struct Row {
        const char* what;
        std::function<void()> between;
        double today;
    } rows[] = {
        {"the same connection: the 500 since the save count once", [] {}, 1500},
        {"the connection went on after the crash", [this] { m_links.AddTraffic(m_link, 70, 7); }, 1570},
        {"a new connection: its whole reading counts",
         [this] {
             m_links.RemoveLink(m_link);
             m_link = m_links.AddLink(300, 30);
         },
         1300},
        {"another boot: the whole reading counts",
         [this] {
             m_links.SetBootId("99999999-8888-7777-6666-555555555555");
             m_links.SetCounts(m_link, 400, 40);
         },
         1400},
        {"readings below the marked ones: nothing is new, nothing is taken away",
         [this] { m_links.SetCounts(m_link, 600, 60); }, 1000},
        {"the same ifindex in another network namespace: its whole reading counts",
         [this] {
             m_links.SetNetnsCookie(8191);
             m_links.SetCounts(m_link, 400, 40);
         },
         1400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::remove(TODAY_FILE);
        m_links.SetBootId("0f0f0f0f-1111-2222-3333-444444444444");
        m_links.SetNetnsCookie(4099);
        m_links.RemoveLink(m_link);
        m_link = m_links.AddLink();
        FirstRunAndCrash();
        row.between();
        Start();
        Peer::Refresh(*m_dlg);
        EXPECT_EQ(Peer::TodayReceived(*m_dlg), row.today);
        EXPECT_EQ(Peer::PeriodReceived(*m_dlg), row.today);
        EXPECT_EQ(Peer::TodaySent(*m_dlg), row.today / 10);
        m_dlg.reset();
    }
}

TEST_F(RestartTest, ALinkThatJoinedTheConnectionCountsOnceAfterTheFirstLeft) {
    Start();
    Traffic(1000, 100);
    const int joined = m_links.AddLink();
    m_links.AddTraffic(joined, 200, 20);
    Traffic(0, 0);
    RefreshUntilTheFirstSave(); // both links are in its marker
    ASSERT_EQ(ReadFile(TODAY_FILE).substr(0, 11), "1200\r\n120\r\n");
    m_dlg.reset(); // a crash
    m_links.RemoveLink(m_link);
    m_links.AddTraffic(joined, 50, 5);
    Start();
    Peer::Refresh(*m_dlg);
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 1250) << "only the 50 since the save are new";
    EXPECT_EQ(Peer::TodaySent(*m_dlg), 125);
}

TEST_F(RestartTest, TheNewestMarkerCountsEvenFromADayBeforeThePeriod) {
    FirstRunAndCrash(); // on the 14th
    WriteFile(m_dir.Path() + "/config/darvik.ini", "[Init]\nFirstDay=15\n");
    m_clock.SetNow(LocalTime(2011, 1, 15, 0, 5));
    Start();
    Peer::Refresh(*m_dlg);
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 500) << "only what came after the 14th's last save";
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 500) << "the 14th lies in the period before";
}

// A run with the clock a day ahead saved the 15th's file; with the clock set right each later
// restart during the connection goes on from the newest save, the 14th's, not from the file
// with the latest name.
TEST_F(RestartTest, AfterAClockThatRanAheadEveryRestartGoesOnFromTheNewestSave) {
    m_clock.SetNow(LocalTime(2011, 1, 15, 12));
    Start();
    Traffic(1000, 100);
    RefreshUntilTheFirstSave();
    ASSERT_EQ(ReadFile("darvik.2011-01-15.txt").substr(0, 11), "1000\r\n100\r\n");
    Traffic(500, 50); // after the save, then a crash
    Peer::Refresh(*m_dlg);
    m_dlg.reset();
    m_clock.SetNow(LocalTime(2011, 1, 14, 12));
    double today = 500;
    for (const std::uint64_t carried : {0, 200, 300}) {
        SCOPED_TRACE("a restart after " + std::to_string(carried) + " more bytes");
        m_links.AddTraffic(m_link, carried, carried / 10);
        today += carried;
        Start();
        Peer::Refresh(*m_dlg);
        EXPECT_EQ(Peer::TodayReceived(*m_dlg), today) << "what came after the newest save, once";
        EXPECT_EQ(Peer::TodaySent(*m_dlg), today / 10);
        RefreshUntilTheFirstSave();
        m_dlg.reset(); // a crash after the save
    }
    EXPECT_EQ(ReadFile("darvik.2011-01-15.txt").substr(0, 11), "1000\r\n100\r\n") << "left as it was";
}

TEST_F(RestartTest, FilesWithoutAUsableMarkerAreReadAsBefore) {
    struct Row {
        const char* what;
        std::string third;
    } rows[] = {
        {"no third line", ""},
        {"garbage", "connection garbage\r\n"},
        {"a marker with a field too many",
         "connection 0f0f0f0f-1111-2222-3333-444444444444 10 1000 100 9\r\n"},
        {"a marker with a bad count", "connection 0f0f0f0f-1111-2222-3333-444444444444 10 1000 -100\r\n"},
        {"a marker of another link", "connection 0f0f0f0f-1111-2222-3333-444444444444 99 1000 100\r\n"},
        {"a marker of the same ifindex in another namespace",
         "connection 0f0f0f0f-1111-2222-3333-444444444444 8191 10:0:0:1000:100\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StartWithThirdLine(row.third);
        EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 2500) << "the file's two counts, and the whole reading";
        EXPECT_EQ(Peer::TodaySent(*m_dlg), 250);
        m_dlg.reset();
    }
}

TEST_F(RestartTest, AMarkerOfTheEarlierFormIsStillResolved) {
    StartWithThirdLine("connection " + m_links.BootId() + " " + std::to_string(m_link) + " 1000 100\r\n");
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 1500) << "only the 500 since the marked save are new";
    EXPECT_EQ(Peer::TodaySent(*m_dlg), 150);
    m_dlg.reset();
}

// A modem (not point-to-point) that a Links pattern chooses: after a restart it is chosen only
// once it is renamed into the pattern, and then goes on from where its counting began.
TEST_F(RestartTest, AModemChosenLaterAfterARestartCountsEveryByteOnce) {
    mkdir((m_dir.Path() + "/config").c_str(), 0700);
    WriteFile(m_dir.Path() + "/config/darvik.ini", "[Init]\nLinks=wwan*\n");
    const int modem = m_links.AddNamedLink("tmp0", false, 5600, 560);
    // The last run counted the modem from 2000/200 up to 5000/500; 600/60 came after its save.
    const std::string marked = "connection " + m_links.BootId() + " " +
                               std::to_string(m_links.NetnsCookie()) + " " + std::to_string(modem) +
                               ":2000:200:5000:500";
    WriteFile(TODAY_FILE, "3000\r\n300\r\n" + marked + "\r\n");
    Start();
    Peer::Refresh(*m_dlg);
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 3000) << "not chosen under its present name";

    // A save before it is chosen keeps its part of the marker for the next restart.
    RefreshUntilTheFirstSave();
    const std::string saved = ReadFile(TODAY_FILE);
    EXPECT_EQ(saved.substr(0, 11), "3000\r\n300\r\n");
    EXPECT_NE(saved.find(" " + std::to_string(modem) + ":2000:200:5000:500"), std::string::npos) << saved;

    m_links.RenameLink(modem, "wwan0");
    Traffic(0, 0); // it begins a new connection: its first sample reads 0
    Traffic(0, 0);
    Peer::Refresh(*m_dlg);
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 3600) << "the 600 since the save, once";
    EXPECT_EQ(Peer::TodaySent(*m_dlg), 360);
    m_links.AddTraffic(modem, 100, 10);
    Traffic(0, 0);
    Peer::Refresh(*m_dlg);
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 3700);
    EXPECT_EQ(Peer::TodaySent(*m_dlg), 370);
}

// A point-to-point link renamed out of Links=ppp* and back counts from its counts when it
// joins again; a restart afterwards counts nothing of it again.
TEST_F(RestartTest, APointToPointLinkRenamedOutAndBackCountsEveryByteOnce) {
    mkdir((m_dir.Path() + "/config").c_str(), 0700);
    WriteFile(m_dir.Path() + "/config/darvik.ini", "[Init]\nLinks=ppp*\n");
    m_link = m_links.AddNamedLink("ppp0", true);
    Start();
    Traffic(12400, 1240);
    Peer::Refresh(*m_dlg);
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 12400);

    m_links.RenameLink(m_link, "tmp0");
    Traffic(3000, 300); // while out: never counted
    Peer::Refresh(*m_dlg);
    m_links.RenameLink(m_link, "ppp0");
    Traffic(0, 0); // the only link joins: a new connection, its first sample reads 0
    Peer::Refresh(*m_dlg);
    Traffic(100, 10);
    Peer::Refresh(*m_dlg);
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 12500);
    EXPECT_EQ(Peer::TodaySent(*m_dlg), 1250);

    RefreshUntilTheFirstSave();
    ASSERT_EQ(ReadFile(TODAY_FILE), "12500\r\n1250\r\n" + Marker(15500, 1550, 2));
    Traffic(50, 5);
    Peer::Refresh(*m_dlg);
    m_dlg.reset(); // a crash: no last save
    Start();
    Peer::Refresh(*m_dlg);
    EXPECT_EQ(Peer::TodayReceived(*m_dlg), 12550) << "only the 50 since the save are new";
    EXPECT_EQ(Peer::TodaySent(*m_dlg), 1255);
}
