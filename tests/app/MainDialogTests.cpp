/*
 * Tests the main traffic dialog while it runs modally in the headless backend: what its
 * initialisation loads and shows, its system menu entries, how it handles system commands,
 * painting while minimised, and saving when it closes. Each test goes through Run. Run holds the
 * fake clock, builds the dialog, waits for one sleep on the clock and queues the test's actions
 * for the next modal loop, all before DoModal blocks. The checks therefore run against a live
 * dialog, and Run returns the dialog's end result. TearDown registers the About string again
 * because one test replaces it.
 */
#include "tests/accounting/AccountingFixture.h"

#include "platform/afx/AfxGdi.h"
#include "platform/afx/AfxMenu.h"
#include "platform/afx/AfxProfile.h"
#include "platform/afx/AfxResource.h"
#include "res/Resource.h"

#include <cstdlib>

using darvik::test::AccountingTest;
using darvik::test::LocalTime;

namespace {

using Peer = CTrafficDlgPeer;

// The main dialog run modally in the headless backend, with its profile in a directory of the
// test's own.
class MainDialogTest : public AccountingTest {
protected:
    void TearDown() override {
        AccountingTest::TearDown();
        // MissingOrEmptyAboutStringLeavesTheAboutEntryOut registers an empty and then a null About
        // string, so this restores the menu text that the other tests expect.
        AfxRegisterString(IDS_ABOUTBOX, "&Info \xc3\xbc"
                                        "ber Darvik...");
    }
    // Runs the dialog; `actions` run inside its modal loop.
    INT_PTR Run(std::function<void(HWND)> actions) {
        // The clock is held before the dialog exists, and the wait returns only after one sleep
        // has happened on it, so each run starts its checks from the same point.
        m_clock.Hold();
        m_dlg = std::make_unique<CTrafficDlg>();
        m_clock.WaitForSleeps(1);
        // The actions have to be queued before DoModal, because DoModal does not return until the
        // dialog ends.
        m_backend.OnNextModalLoop(std::move(actions));
        return m_dlg->DoModal();
    }
};

} // namespace

TEST_F(MainDialogTest, InitialisationLoadsThePeriodStartsTheTimerAndExtendsTheSystemMenu) {
    // Each of the two day files holds 1048576 received bytes, and today's also holds 524288 sent.
    // That gives R:2.00, S:0.50, 2.5 MB in all, and tod:1.50 for today's received plus sent.
    WriteFile("darvik.2011-01-01.txt", "1048576\r\n0\r\n");
    WriteFile("darvik.2011-01-14.txt", "1048576\r\n524288\r\n");
    // The link's counters start at zero, so the first refresh adds nothing to the loaded counts.
    m_links.SetCounts(m_link, 0, 0);
    Run([&](HWND window) {
        EXPECT_TRUE(m_backend.IsShown(window));
        // The dialog starts a single timer, with id 1, that fires every 500 ms.
        EXPECT_EQ(m_backend.TimersOf(window), (std::map<UINT_PTR, UINT>{{1, 500}}));
        EXPECT_NE(m_backend.IconOf(window, true), nullptr);
        EXPECT_EQ(m_backend.IconOf(window, true), m_backend.IconOf(window, false));
        EXPECT_STREQ(*m_backend.TextOf(window), "Darvik");
        EXPECT_STREQ(Peer::TotalsLine(*m_dlg), "2.5 MB (R:2.00 S:0.50 - tod:1.50)");
        EXPECT_STREQ(*m_backend.TextOf(m_backend.GetDlgItem(window, IDC_TOTALS)),
                     "2.5 MB (R:2.00 S:0.50 - tod:1.50)");
        EXPECT_STREQ(Peer::ConnectionLine(*m_dlg), "0.000 / 0.000 (0.00 / 0.00)");
        double received = 0, sent = 0;
        Peer::Monitor(*m_dlg).GetTotals(received, sent);
        EXPECT_EQ(received, 1048576) << "today's stored counts start the monitor's totals";

        // After the dialog's additions the system menu holds minimise, close, a separator, the
        // history entry and the About entry, in that order.
        const auto& items = m_dlg->GetSystemMenu(FALSE)->Items();
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(items[0].id, SC_MINIMIZE);
        EXPECT_EQ(items[1].id, SC_CLOSE);
        EXPECT_EQ(items[2].flags & MF_SEPARATOR, MF_SEPARATOR);
        EXPECT_EQ(items[3].id, IDM_HISTORY);
        EXPECT_STREQ(items[3].text, "&Verlauf...");
        EXPECT_EQ(items[4].id, IDM_ABOUTBOX) << "the About entry stays the last";
        EXPECT_STREQ(items[4].text, "&Info \xc3\xbc"
                                    "ber Darvik...");

        // One more MiB received and a timer tick raise R to 3.00 and tod to 2.50, for 3.5 MB in
        // all.
        Traffic(1048576, 0);
        m_backend.FireTimers(window);
        EXPECT_STREQ(Peer::TotalsLine(*m_dlg), "3.5 MB (R:3.00 S:0.50 - tod:2.50)");
    });
    // With no profile before the run, the dialog writes FirstDay=1.
    EXPECT_EQ(GetPrivateProfileIntA("Init", "FirstDay", 0, "darvik.ini"), 1u) << "the profile was created";
}

TEST_F(MainDialogTest, MissingOrEmptyAboutStringLeavesTheAboutEntryOut) {
    // The loop runs once with an empty About string and once with a null one; both should leave
    // out only the About entry.
    for (const char* text : {"", static_cast<const char*>(nullptr)}) {
        AfxRegisterString(IDS_ABOUTBOX, text);
        Run([&](HWND) {
            const auto& items = m_dlg->GetSystemMenu(FALSE)->Items();
            ASSERT_EQ(items.size(), 4u);
            EXPECT_EQ(items[2].flags & MF_SEPARATOR, MF_SEPARATOR);
            EXPECT_EQ(items[3].id, IDM_HISTORY) << "the history entry does not need the About string";
        });
        // The dialog is dropped so that the next pass builds a new one with the string just
        // registered.
        m_dlg.reset();
    }
}

TEST_F(MainDialogTest, SystemCommandsOfTheAboutEntryOpenTheAboutBox) {
    Run([&](HWND window) {
        // Every id from 0x0010 to 0x001F is expected to open the About box, as though the low four
        // bits of the command were ignored.
        for (UINT id = 0x0010; id <= 0x001F; ++id) {
            bool opened = false;
            m_backend.OnNextModalLoop([&](HWND about) {
                opened = true;
                EXPECT_STREQ(*m_backend.TextOf(about), "Info \xc3\xbc"
                                                       "ber Darvik");
                m_backend.FireTimers(window); // the main dialog refreshes behind it
                // OK ends the About box's loop, so SendMessage returns and the next id can be
                // tried.
                m_backend.Command(about, IDOK);
            });
            m_dlg->SendMessage(WM_SYSCOMMAND, id, 0);
            EXPECT_TRUE(opened) << id;
        }
        bool opened = false;
        m_backend.OnNextModalLoop([&](HWND) { opened = true; });
        // The queued action would record any nested loop, so SC_MINIMIZE must not open one.
        m_dlg->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        EXPECT_FALSE(opened);
        EXPECT_TRUE(m_dlg->IsIconic()) << "other commands get the default processing";
        m_dlg->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_FALSE(m_dlg->IsIconic());
    });
}

TEST_F(MainDialogTest, MinimisedPaintDrawsTheIconCentred) {
    // With the 20-pixel client area, the expected -5 is what centring a 32-pixel icon gives: (20 -
    // 32 + 1) / 2, truncated toward zero.
    m_backend.SetClientSize(20, 20);
    Run([&](HWND window) {
        m_dlg->SendMessage(WM_PAINT);
        // While the dialog is not minimised, painting goes to the default handling and draws no
        // icon.
        EXPECT_TRUE(m_backend.DrawnIcons().empty());
        m_backend.ShowIconic(window, true);
        m_dlg->SendMessage(WM_PAINT);
        ASSERT_EQ(m_backend.DrawnIcons().size(), 1u);
        EXPECT_EQ(m_backend.DrawnIcons()[0].x, -5);
        EXPECT_EQ(m_backend.DrawnIcons()[0].y, -5);
        EXPECT_EQ(m_backend.DrawnIcons()[0].icon, AfxLoadIcon(IDR_MAINFRAME));
        // Dragging the minimised window uses the same icon that painting draws.
        EXPECT_EQ(m_dlg->SendMessage(WM_QUERYDRAGICON),
                  reinterpret_cast<LRESULT>(AfxLoadIcon(IDR_MAINFRAME)));
    });
}

TEST_F(MainDialogTest, EveryWayOfClosingSavesTodaysCountsOnceMore) {
    // Each row names one way of closing, performs it, and gives the result DoModal should return.
    // Enter returns IDOK, and every other way returns IDCANCEL.
    struct Row {
        const char* what;
        std::function<void(CHeadlessBackend&, HWND, CTrafficDlg&)> close;
        INT_PTR result;
    } rows[] = {
        {"Enter", [](CHeadlessBackend& b, HWND w, CTrafficDlg&) { b.Command(w, IDOK); }, IDOK},
        {"Escape", [](CHeadlessBackend& b, HWND w, CTrafficDlg&) { b.Command(w, IDCANCEL); }, IDCANCEL},
        {"close box",
         [](CHeadlessBackend&, HWND, CTrafficDlg& d) { d.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); },
         IDCANCEL},
        {"window closed", [](CHeadlessBackend&, HWND, CTrafficDlg& d) { d.SendMessage(WM_CLOSE); }, IDCANCEL},
    };
    for (const Row& row : rows) {
        // Each row starts with no day writer, no file for today and zeroed link counters, so the
        // file holds only what this run saved.
        CTrafficDlg::ResetDayWriter();
        std::remove("darvik.2011-01-14.txt");
        m_links.SetCounts(m_link, 0, 0);
        std::uint64_t injected = 0;
        EXPECT_EQ(Run([&](HWND window) {
                      Traffic(1000, 10);
                      injected += 1000;
                      m_backend.FireTimers(window);
                      Traffic(234, 5); // after the last refresh: the close takes it in
                      injected += 234;
                      row.close(m_backend, window, *m_dlg);
                  }),
                  row.result)
            << row.what;
        // Expected file: 1000 + 234 = 1234 received and 10 + 5 = 15 sent, followed by the marker
        // built from those counts.
        EXPECT_EQ(ReadFile("darvik.2011-01-14.txt"),
                  std::to_string(injected) + "\r\n15\r\n" + Marker(injected, 15, 1))
            << row.what << ": within 30 s of the start, and with what came after the last refresh";
        m_dlg.reset();
    }
    // None of the closing saves may show a message box.
    EXPECT_TRUE(m_backend.Boxes().empty());
}

TEST_F(MainDialogTest, ClosingWhereTheFileCannotBeWrittenShowsNoBox) {
    // With the test directory gone, today's file cannot be opened when the dialog closes.
    m_dir.RemoveNow();
    testing::internal::CaptureStderr();
    Run([&](HWND window) { m_backend.Command(window, IDCANCEL); });
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m_backend.Boxes().empty());
    // The failure is reported only on standard error.
    EXPECT_NE(errors.find(": failed to open file 2011-01-14\n"), std::string::npos) << errors;
}
