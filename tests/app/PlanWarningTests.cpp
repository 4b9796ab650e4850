/*
 * Tests the warnings that a data plan's Limit and Warn keys in the profile produce as traffic
 * crosses the share and the limit. Each test writes the profile and day files, starts a dialog on
 * the fake clock with Start(), feeds bytes with Traffic(), and refreshes with Tick(). Boxes() then
 * reads only the headless backend's boxes that are new since its last call. Which level was warned
 * in which period is kept in darvik.warnings, so that a restart does not warn again.
 */
#include "tests/accounting/AccountingFixture.h"
#include "tests/support/NotificationMock.h"
#include "tests/support/Requirements.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxProfile.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using darvik::test::AccountingTest;
using darvik::test::CNotificationMock;
using darvik::test::CPrivateBus;
using darvik::test::LocalTime;

namespace {

using Peer = CTrafficDlgPeer;
using Texts = std::vector<std::string>;
// The day file for the fixture's date, 14 January 2011; its first two lines are the day's received
// and sent bytes.
constexpr const char* TODAY_FILE = "darvik.2011-01-14.txt";
// Holds one line per plan, period start, limit in bytes, highest level warned (80 or 100), e.g.
// "2011-01-01 10000000 100".
constexpr const char* WARNINGS_FILE = "darvik.warnings";

// The dialog with a plan in its profile, on 14 January 2011 in a period from the 1st, where
// no session bus exists: every warning ends in a box of the headless backend.
class PlanWarningTest : public AccountingTest {
protected:
    // The base SetUp runs first, then the bus address is saved and pointed at a socket path in the
    // test directory that nothing listens on, so no notification service is reached and warnings
    // fall back to boxes.
    void SetUp() override {
        AccountingTest::SetUp();
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        m_hadAddress = old != nullptr;
        m_address = old ? old : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_dir.Path() + "/no-bus").c_str(), 1);
    }
    void TearDown() override {
        // Restores the address only after the base teardown, so the dialog is gone before the
        // environment changes back; an address that was unset before stays unset.
        AccountingTest::TearDown();
        if (m_hadAddress)
            setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Warn and FirstDay are written only when given, so a missing argument leaves the program's
    // defaults (80 % and the 1st, as the expected texts show).
    void Profile(const char* limit, const char* warn = nullptr, const char* firstDay = nullptr) {
        WritePrivateProfileStringA("Init", "Limit", limit, "darvik.ini");
        if (warn != nullptr)
            WritePrivateProfileStringA("Init", "Warn", warn, "darvik.ini");
        if (firstDay != nullptr)
            WritePrivateProfileStringA("Init", "FirstDay", firstDay, "darvik.ini");
    }
    // A new run of the program, without the last save of the one before.
    void Start() {
        // Destroying the dialog directly sends no WM_DESTROY, so the last save of the earlier run
        // is skipped.
        m_dlg.reset();
        CTrafficDlg::ResetDayWriter();
        m_clock.Release();
        MakeDialog();
        Peer::InitDialog(*m_dlg);
    }
    // The link starts afresh, so a new run finds none of the earlier traffic on it.
    void NewLink() {
        // Each row of a table test needs this: without it, the previous row's bytes on the link
        // would be read again by the next run.
        m_links.RemoveLink(m_link);
        m_link = m_links.AddLink();
    }
    void Tick() { TickAfter(500); }
    // The boxes shown since the last call.
    Texts Boxes() {
        Texts texts;
        const auto& boxes = m_backend.Boxes();
        // m_seen is a cursor into the backend's list, which only grows, so each box is returned
        // once.
        for (; m_seen < boxes.size(); ++m_seen)
            texts.push_back(boxes[m_seen].text.GetString());
        return texts;
    }

    std::size_t m_seen = 0;
    bool m_hadAddress = false;
    std::string m_address;
};

} // namespace

// 10 MB is 10000000 bytes, so the 80 % share is 8000000: 7999999 stays silent and one more byte
// warns. Days left count 14 to 31 January, 18, and the 2.00 MB remaining over 18 days give 0.11 MB
// a day.
TEST_F(PlanWarningTest, CrossingWhileRunningWarnsAtEachLevelOnce) {
    Profile("10 MB");
    Start();
    Tick();
    Traffic(7999999, 0);
    Tick();
    EXPECT_EQ(Boxes(), Texts{}) << "below the share";
    EXPECT_FALSE(Exists(WARNINGS_FILE));
    Traffic(1, 0);
    Tick();
    EXPECT_EQ(Boxes(), Texts{"80 % of the 10 MB plan used: 8.00 MB, 18 days left, 0.11 MB a day"});
    Tick();
    Traffic(1000, 0);
    Tick();
    EXPECT_EQ(Boxes(), Texts{}) << "once";
    Traffic(0, 1998999);
    Tick();
    EXPECT_EQ(Boxes(), Texts{}) << "one byte below the limit";
    Traffic(0, 1);
    Tick();
    // Received 8001000 plus sent 1999000 make exactly 10000000, so the sent byte completes the
    // limit.
    EXPECT_EQ(Boxes(), Texts{"100 % of the 10 MB plan used: 10.00 MB, 18 days left, 0.00 MB a day"})
        << "both directions count";
    Traffic(5000000, 0);
    Tick();
    Tick();
    EXPECT_EQ(Boxes(), Texts{});
    // Only the highest level is kept, with the period's first day, not today.
    EXPECT_EQ(ReadFile(WARNINGS_FILE), "2011-01-01 10000000 100\r\n");
    // The window's line counts in units of 1048576 bytes: received 13001000 gives 12.40, sent
    // 1999000 gives 1.91, and their sum 15000000 gives 14.31.
    EXPECT_EQ(Peer::TotalsLine(*m_dlg), "14.3 MB (R:12.40 S:1.91 - tod:14.31)")
        << "the window's line as ever";
}

TEST_F(PlanWarningTest, BothLevelsPassedDuringAPauseGiveOneWarning) {
    Profile("10 MB");
    Start();
    Tick();
    // Ten minutes without a refresh (a suspended machine, a busy loop), then one refresh.
    Traffic(9000000, 3000000);
    // 12000000 bytes pass both 80 % and 100 % in one refresh; only one box, for 120 % with 2.00 MB
    // over, follows.
    m_clock.Advance(600000);
    Tick();
    EXPECT_EQ(Boxes(), Texts{"120 % of the 10 MB plan used: 12.00 MB, 2.00 MB over, 18 days left"});
    Tick();
    EXPECT_EQ(Boxes(), Texts{});
}

TEST_F(PlanWarningTest, AShareReachedBeforeTheStartWarnsOnceAcrossRestarts) {
    WriteFile("darvik.2011-01-03.txt", "4000000\r\n500000\r\n");
    WriteFile(TODAY_FILE, "4000000\r\n0\r\n");
    Profile("10 MB");
    Start();
    Tick();
    // The 3rd's 4500000 and today's 4000000 make 8500000, 85 %, already past the share before the
    // first tick; 1.5 MB over 18 days give 0.08 MB a day.
    EXPECT_EQ(Boxes(), Texts{"80 % of the 10 MB plan used: 8.50 MB, 18 days left, 0.08 MB a day"});
    Start();
    Tick();
    Tick();
    EXPECT_EQ(Boxes(), Texts{}) << "a restart warns no second time";
    Traffic(1500000, 0);
    Tick();
    EXPECT_EQ(Boxes(), Texts{"100 % of the 10 MB plan used: 10.00 MB, 18 days left, 0.00 MB a day"});
    Start(); // the link still holds the 1500000, counted again as no marker names them
    Tick();
    EXPECT_EQ(Boxes(), Texts{});
}

TEST_F(PlanWarningTest, ANewPeriodOrAnotherLimitWarnsAfresh) {
    struct Row {
        const char* what;
        // Each row starts from this file, so the level and limit recorded in it decide whether the
        // start warns.
        const char* warned; // darvik.warnings at start
        const char* limit;
        std::uint64_t today; // bytes in today's file
        const char* atStart; // "": no warning
        std::uint64_t more;
        const char* after;
    } rows[] = {
        {"warned in the period before", "2010-12-01 10000000 100\r\n", "10 MB", 8500000,
         "80 % of the 10 MB plan used: 8.50 MB, 18 days left, 0.08 MB a day", 1500000,
         "100 % of the 10 MB plan used: 10.00 MB, 18 days left, 0.00 MB a day"},
        {"warned for a limit since raised", "2011-01-01 10000000 100\r\n", "20 MB", 12000000, "", 4000000,
         "80 % of the 20 MB plan used: 16.00 MB, 18 days left, 0.22 MB a day"},
        {"warned for a limit since lowered", "2011-01-01 20000000 80\r\n", "10 MB", 9000000,
         "80 % of the 10 MB plan used: 9.00 MB, 18 days left, 0.05 MB a day", 1000000,
         "100 % of the 10 MB plan used: 10.00 MB, 18 days left, 0.00 MB a day"},
        {"warned in this period for this limit", "2011-01-01 10000000 80\r\n", "10 MB", 9000000, "", 1000000,
         "100 % of the 10 MB plan used: 10.00 MB, 18 days left, 0.00 MB a day"},
        {"a file that cannot be read", "2011-01-01 ten 80\r\n", "10 MB", 9000000,
         "80 % of the 10 MB plan used: 9.00 MB, 18 days left, 0.05 MB a day", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh link per row keeps only the bytes in today's file and in `more` counted.
        NewLink();
        WriteFile(WARNINGS_FILE, row.warned);
        WriteFile(TODAY_FILE, std::to_string(row.today) + "\r\n0\r\n");
        Profile(row.limit);
        Start();
        Tick();
        // An empty atStart string stands for no box at all.
        EXPECT_EQ(Boxes(), *row.atStart ? Texts{row.atStart} : Texts{});
        Traffic(row.more, 0);
        Tick();
        Tick();
        EXPECT_EQ(Boxes(), *row.after ? Texts{row.after} : Texts{});
    }
}

TEST_F(PlanWarningTest, APeriodChangeAtMidnightForgetsTheWarnings) {
    Profile("10 MB", nullptr, "15");
    m_clock.SetNow(LocalTime(2011, 1, 14, 23, 59, 0));
    Start();
    Traffic(8500000, 0);
    Tick();
    EXPECT_EQ(Boxes(), Texts{"80 % of the 10 MB plan used: 8.50 MB, 1 day left, 1.50 MB a day"})
        << "the last day of the period from 15 December";
    // With FirstDay 15, at 23:59 on the 14th the period runs from 15 December and has 1 day left;
    // ten seconds past midnight a new period begins with nothing received.
    m_clock.SetNow(LocalTime(2011, 1, 15, 0, 0, 10));
    Tick();
    EXPECT_EQ(Peer::PeriodReceived(*m_dlg), 0) << "the new period";
    Traffic(7999999, 0);
    Tick();
    EXPECT_EQ(Boxes(), Texts{});
    Traffic(1, 0);
    Tick();
    // From 15 January to 14 February are 31 days, so 2.00 MB remaining give 0.06 MB a day.
    EXPECT_EQ(Boxes(), Texts{"80 % of the 10 MB plan used: 8.00 MB, 31 days left, 0.06 MB a day"});
    EXPECT_EQ(ReadFile(WARNINGS_FILE), "2011-01-15 10000000 80\r\n");
    // "8500000\r\n0\r\n" is 12 characters, the file's two count lines.
    EXPECT_EQ(ReadFile(TODAY_FILE).substr(0, 12), "8500000\r\n0\r\n") << "the old day kept its traffic";
}

TEST_F(PlanWarningTest, TheProfilesMessagesComeOnceWhenTheWindowIsThere) {
    struct Row {
        const char* what;
        const char* limit; // null: no key
        const char* warn;
        Texts atFirstTick;
        bool plan;
    } rows[] = {
        {"no plan", nullptr, nullptr, {}, false},
        {"a Limit of 0", "0", nullptr, {}, false},
        {"a malformed Limit",
         "lots",
         nullptr,
         {"Limit \"lots\" is not a volume such as 10 GB, 1.5 TiB or 500 (MiB): no plan is counted"},
         false},
        {"a Limit below one byte",
         "0.0000001 MB",
         nullptr,
         {"Limit \"0.0000001 MB\" is less than one byte: no plan is counted"},
         false},
        {"a malformed Warn",
         "10 MB",
         "most",
         {"Warn \"most\" is not a percentage from 1 to 100: the first warning stays at 80 %",
          "200 % of the 10 MB plan used: 20.00 MB, 10.00 MB over, 18 days left"},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        NewLink();
        std::remove(WARNINGS_FILE);
        std::remove(TODAY_FILE); // the close saved it
        std::remove((m_dir.Path() + "/config/darvik.ini").c_str());
        if (row.limit != nullptr)
            Profile(row.limit, row.warn);
        // Far beyond any plan, before the window starts.
        m_links.AddTraffic(m_link, 20000000, 0);
        m_dlg.reset();
        CTrafficDlg::ResetDayWriter();
        m_clock.Release();
        // The dialog is built with the clock held, and the test waits for one sleep, so the
        // 20000000 bytes are there before the window's modal loop starts.
        m_clock.Hold();
        m_dlg = std::make_unique<CTrafficDlg>();
        m_clock.WaitForSleeps(1);
        // Profile messages and warnings wait for the window's first timer: none is shown before
        // FireTimers, and two more ticks show nothing new.
        m_backend.OnNextModalLoop([&](HWND window) {
            EXPECT_EQ(Boxes(), Texts{}) << "no box before the window runs";
            m_backend.FireTimers(window);
            EXPECT_EQ(Boxes(), row.atFirstTick);
            m_backend.FireTimers(window);
            m_backend.FireTimers(window);
            EXPECT_EQ(Boxes(), Texts{}) << "once";
            // A malformed Warn keeps the plan, so only that row writes the warnings file; 20000000
            // bytes read as 19.07 in the window's line either way.
            EXPECT_EQ(Peer::Plan(*m_dlg).HasLimit(), row.plan);
            EXPECT_EQ(Exists(WARNINGS_FILE), row.plan);
            EXPECT_EQ(Peer::TotalsLine(*m_dlg), "19.1 MB (R:19.07 S:0.00 - tod:19.07)");
        });
        m_dlg->DoModal();
    }
}

TEST_F(PlanWarningTest, TheSessionBusCarriesTheWarningWhenThereIsAPlan) {
    // DARVIK_REQUIRE gates the test on darvik::test::PrivateBusMissing(); the bus and mock daemon
    // started next must both report an empty error.
    DARVIK_REQUIRE(darvik::test::PrivateBusMissing());
    CPrivateBus bus(CPrivateBus::SESSION_BUS);
    ASSERT_EQ(bus.Start(), "");
    CNotificationMock daemon(bus);
    ASSERT_EQ(daemon.Start(), "");
    WriteFile(TODAY_FILE, "8500000\r\n0\r\n");

    Start(); // no Limit
    Tick();
    EXPECT_FALSE(Peer::Notifier(*m_dlg).IsConnected()) << "no plan, no bus";

    Profile("10 MB");
    Start();
    EXPECT_TRUE(Peer::Notifier(*m_dlg).IsConnected());
    // The notification goes out asynchronously, so the test serves the bus watches and ticks up to
    // 200 times until the daemon has a call.
    for (int i = 0; i < 200 && daemon.Calls().empty(); ++i) {
        m_backend.ServeWatches(50);
        Tick();
    }
    const auto calls = daemon.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body, "80 % of the 10 MB plan used: 8.50 MB, 18 days left, 0.08 MB a day");
    EXPECT_EQ(Boxes(), Texts{}) << "the desktop has it";

    // A service that refuses it: the box.
    ASSERT_EQ(daemon.FailNotify(), "");
    Traffic(1500000, 0);
    // After FailNotify the refusal arrives by the bus as well, so the loop waits until a new box
    // appears.
    for (int i = 0; i < 200 && m_backend.Boxes().size() == m_seen; ++i) {
        m_backend.ServeWatches(50);
        Tick();
    }
    EXPECT_EQ(Boxes(), Texts{"100 % of the 10 MB plan used: 10.00 MB, 18 days left, 0.00 MB a day"});
    m_dlg.reset();
}

TEST_F(PlanWarningTest, AWindowClosedBeforeItsFirstTickSaysOnStandardErrorWhatWaited) {
    WriteFile(TODAY_FILE, "8500000\r\n0\r\n");
    Profile("10 MB", "most");
    m_clock.Hold();
    m_dlg = std::make_unique<CTrafficDlg>();
    m_clock.WaitForSleeps(1);
    // The handler returns without firing any timer, so the dialog closes before its first tick and
    // the pending messages go to standard error instead of boxes.
    m_backend.OnNextModalLoop([](HWND) {}); // closed at once
    testing::internal::CaptureStderr();
    m_dlg->DoModal();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Boxes(), Texts{});
    EXPECT_NE(
        errors.find(": Warn \"most\" is not a percentage from 1 to 100: the first warning stays at 80 %\n"),
        std::string::npos)
        << errors;
    EXPECT_NE(errors.find(": 80 % of the 10 MB plan used: 8.50 MB, 18 days left, 0.08 MB a day\n"),
              std::string::npos)
        << errors;
}

TEST_F(PlanWarningTest, AWarningFileThatCannotBeWrittenIsSaidOnceAndCountingGoesOn) {
    // A directory by this name makes every write of the warnings file fail while day files keep
    // being saved.
    std::filesystem::create_directory(WARNINGS_FILE); // no file can be opened by that name
    WriteFile(TODAY_FILE, "8500000\r\n0\r\n");
    Profile("10 MB");
    testing::internal::CaptureStderr();
    Start();
    Tick();
    EXPECT_EQ(Boxes(), Texts{"80 % of the 10 MB plan used: 8.50 MB, 18 days left, 0.08 MB a day"});
    Traffic(1500000, 0);
    Tick();
    EXPECT_EQ(Boxes(), Texts{"100 % of the 10 MB plan used: 10.00 MB, 18 days left, 0.00 MB a day"});
    Tick();
    EXPECT_EQ(Boxes(), Texts{}) << "this run remembers what it warned";
    TickAfter(30000);
    TickAfter(30000);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The two TickAfter calls of 30 s bring further saves, yet the failure appears once, prefixed
    // with the application's name.
    EXPECT_EQ(errors, std::string(AfxGetAppName().GetString()) +
                          ": failed to write file darvik.warnings, so a restart may warn again\n");
    EXPECT_EQ(ReadFile(TODAY_FILE).substr(0, 13), "10000000\r\n0\r\n") << "the day is saved as ever";
}

TEST_F(PlanWarningTest, AWarningsFileWithASecondNameIsReplacedAndTheOtherNameKeepsItsContent) {
    // darvik.warnings is a hard link to a file of the user's: written through, that file
    // would be overwritten.
    WriteFile("notes.txt", "the user's own notes\n");
    // The hard link gives the warnings file a second name; the program must replace the file
    // rather than write through it.
    ASSERT_EQ(link((m_dir.Path() + "/notes.txt").c_str(), (m_dir.Path() + "/" + WARNINGS_FILE).c_str()), 0);
    WriteFile(TODAY_FILE, "8500000\r\n0\r\n");
    Profile("10 MB");
    testing::internal::CaptureStderr();
    Start();
    Tick();
    EXPECT_EQ(Boxes(), Texts{"80 % of the 10 MB plan used: 8.50 MB, 18 days left, 0.08 MB a day"});
    Tick();
    EXPECT_EQ(Boxes(), Texts{}) << "once";
    EXPECT_EQ(ReadFile("notes.txt"), "the user's own notes\n");
    EXPECT_EQ(ReadFile(WARNINGS_FILE), "2011-01-01 10000000 80\r\n");
    struct stat warnings {};
    ASSERT_EQ(stat(WARNINGS_FILE, &warnings), 0);
    // A link count of 1 shows the warnings file was replaced, so notes.txt keeps its content.
    EXPECT_EQ(warnings.st_nlink, 1u) << "a file of its own now";

    // What was warned is kept: a restart does not warn again, and the limit's warning is
    // written in place into the file that is now the program's own.
    Start();
    Tick();
    EXPECT_EQ(Boxes(), Texts{});
    Traffic(1500000, 0);
    Tick();
    EXPECT_EQ(Boxes(), Texts{"100 % of the 10 MB plan used: 10.00 MB, 18 days left, 0.00 MB a day"});
    EXPECT_EQ(ReadFile(WARNINGS_FILE), "2011-01-01 10000000 100\r\n");
    EXPECT_EQ(ReadFile("notes.txt"), "the user's own notes\n");
    m_dlg.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing failed";
}
