// The history window as the main dialog opens it from its system menu, in the headless
// backend: what it shows, how it follows the running counts, and that the main dialog goes on
// counting and saving while it is open and after it closed.

#include "tests/accounting/AccountingFixture.h"

#include "platform/afx/AfxMenu.h"
#include "res/Resource.h"

#include <filesystem>

using darvik::test::AccountingTest;
using darvik::test::LocalTime;

namespace {

using Peer = CTrafficDlgPeer;
// Bytes in a MiB; the chart reports bar heights in bytes, so 40 * MIB matches the file's 41943040.
constexpr double MIB = 1048576.0;

// Runs the traffic dialog modally on the headless backend, using the accounting fixture's clock,
// links and temporary directory.
class HistoryDialogTest : public AccountingTest {
protected:
    // The clock is held and the run waits until the new dialog has slept once, so its start has
    // happened before the actions run inside the modal loop that DoModal enters.
    INT_PTR Run(std::function<void(HWND)> actions) {
        m_clock.Hold();
        m_dlg = std::make_unique<CTrafficDlg>();
        m_clock.WaitForSleeps(1);
        m_backend.OnNextModalLoop(std::move(actions));
        return m_dlg->DoModal();
    }
    // Writes the profile to config/darvik.ini in the test directory; it must be written before Run
    // creates the dialog.
    void Profile(const std::string& text) const {
        std::filesystem::create_directories(m_dir.Path() + "/config");
        WriteFile(m_dir.Path() + "/config/darvik.ini", text);
    }
    // Opens the history window from the system menu; `actions` run inside its loop, with the
    // window and its chart control.
    bool OpenHistory(const std::function<void(HWND, HWND)>& actions, UINT id = IDM_HISTORY) {
        // opened stays false if the system command never starts a modal loop, so an id that opens
        // nothing shows up as a failed EXPECT_TRUE.
        bool opened = false;
        m_backend.OnNextModalLoop([&](HWND history) {
            opened = true;
            actions(history, m_backend.GetDlgItem(history, IDC_HISTORY_CHART));
        });
        m_dlg->SendMessage(WM_SYSCOMMAND, id, 0);
        return opened;
    }
    // Falls back to an empty static chart when the backend has none for the handle, so the
    // callers' size checks fail instead of dereferencing null.
    const CChart& ChartOf(HWND chart) const {
        static const CChart none;
        const CChart* shown = m_backend.ChartOf(chart);
        return shown != nullptr ? *shown : none;
    }
};

} // namespace

TEST_F(HistoryDialogTest, TheMenuEntryIsThereWithOrWithoutAPlanBeforeTheAboutEntry) {
    for (const char* profile : {"", "[Init]\nLimit=10 GB\n", "[Init]\nLimit=ten\n"}) {
        Profile(profile);
        Run([&](HWND) {
            const auto& items = m_dlg->GetSystemMenu(FALSE)->Items();
            // There are five entries for each of the three profiles, the invalid limit included,
            // with the history entry fourth and About last.
            ASSERT_EQ(items.size(), 5u) << profile;
            EXPECT_EQ(items[3].id, IDM_HISTORY) << profile;
            EXPECT_EQ(items.back().id, IDM_ABOUTBOX) << profile;
        });
        m_dlg.reset();
    }
    // With the 0xFFF0 mask applied as the system does, IDM_HISTORY must not equal IDM_ABOUTBOX, or
    // the two entries could not be told apart.
    static_assert((IDM_HISTORY & 0xFFF0) != IDM_ABOUTBOX, "its own id, outside the About box's");
}

TEST_F(HistoryDialogTest, ShowsThePeriodAndTodaysBarGrowsWithTheRunningCounts) {
    WriteFile("darvik.2011-01-01.txt", "41943040\r\n10485760\r\n");  // 40 + 10 MiB
    WriteFile("darvik.2011-01-13.txt", "104857600\r\n20971520\r\n"); // 100 + 20 MiB
    WriteFile("darvik.2011-01-14.txt", "1048576\r\n0\r\n");          // today's, loaded at start
    WriteFile("darvik.2010-12-20.txt", "1048576000\r\n0\r\n");       // the period before
    m_links.SetCounts(m_link, 0, 0);
    // The period runs from 1 to 31 January, with today at index 13. It holds 40 + 10 + 100 + 20 +
    // 1 = 171 MiB, of which 141 were received and 30 sent. The tallest bar, 13 January's 120 MiB,
    // sets the top, and the file of 20 December falls in the previous period, so it appears only
    // in the list.
    Run([&](HWND window) {
        EXPECT_TRUE(OpenHistory([&](HWND history, HWND chartCtrl) {
            EXPECT_STREQ(*m_backend.TextOf(history), "Verlauf");
            EXPECT_TRUE(m_backend.IsShown(history));
            const CChart& chart = ChartOf(chartCtrl);
            ASSERT_EQ(chart.bars.size(), 31u);
            EXPECT_EQ(chart.bars[0].lower, 40 * MIB);
            EXPECT_EQ(chart.bars[12].upper, 20 * MIB);
            EXPECT_EQ(chart.bars[13].lower, 1 * MIB);
            EXPECT_TRUE(chart.bars[13].current);
            EXPECT_EQ(chart.top, 120 * MIB);
            EXPECT_STREQ(chart.lines.front(), "Zeitraum 01.01.\xe2\x80\x93"
                                              "31.01.2011: 171.00 MB (empfangen 141.00, gesendet 30.00)");
            EXPECT_STREQ(chart.list[0], "01.12.\xe2\x80\x93"
                                        "31.12.2010: 1000.00 MB");

            // Traffic while it is open: the main dialog refreshes, and today's bar grows with it.
            const int shown = m_backend.ChartsSetOf(chartCtrl);
            // With 2 MiB received and 1 MiB sent, today's bar goes from 1 to 3 MiB lower and from
            // 0 to 1 MiB upper, the total from 171 to 174, and today's from 1 to 4.
            Traffic(2 * 1048576, 1048576);
            m_backend.FireTimers(window);
            EXPECT_STREQ(Peer::TotalsLine(*m_dlg), "174.0 MB (R:143.00 S:31.00 - tod:4.00)");
            EXPECT_EQ(ChartOf(chartCtrl).bars[13].lower, 3 * MIB);
            EXPECT_EQ(ChartOf(chartCtrl).bars[13].upper, 1 * MIB);
            EXPECT_STREQ(ChartOf(chartCtrl).lines.front(),
                         "Zeitraum 01.01.\xe2\x80\x93"
                         "31.01.2011: 174.00 MB (empfangen 143.00, gesendet 31.00)");
            // Each refresh that changes the chart sets it exactly once.
            EXPECT_EQ(m_backend.ChartsSetOf(chartCtrl), shown + 1);
            m_backend.FireTimers(window);
            EXPECT_EQ(m_backend.ChartsSetOf(chartCtrl), shown + 1) << "an unchanged chart is not set again";

            // The 30 s save goes on too.
            TickAfter(30000);
            // The first 18 bytes are the two count lines, 3 MiB received and 1 MiB sent, and are
            // checked apart from anything written after them.
            EXPECT_EQ(ReadFile("darvik.2011-01-14.txt").substr(0, 18), "3145728\r\n1048576\r\n");
            m_backend.Command(history, IDCANCEL);
        }));
        // Closed: the main window counts on with its two lines.
        Traffic(1048576, 0);
        m_backend.FireTimers(window);
        // One more MiB received makes 175 in all and 5 for today.
        EXPECT_STREQ(Peer::TotalsLine(*m_dlg), "175.0 MB (R:144.00 S:31.00 - tod:5.00)");
        EXPECT_STREQ(Peer::ConnectionLine(*m_dlg).Left(8), "3145.728");
    });
    // No message box was shown during the whole run.
    EXPECT_TRUE(m_backend.Boxes().empty());
}

TEST_F(HistoryDialogTest, WithAPlanTheLimitLineAndTheFiguresInItsUnit) {
    Profile("[Init]\nLimit=1 GB\n");
    WriteFile("darvik.2011-01-13.txt", "300000000\r\n20000000\r\n");
    Run([&](HWND) {
        EXPECT_TRUE(OpenHistory([&](HWND, HWND chartCtrl) {
            const CChart& chart = ChartOf(chartCtrl);
            // 1 GB is 1e9 bytes here, spread over the 31 days of January for the per-day line.
            EXPECT_DOUBLE_EQ(chart.line, 1e9 / 31);
            EXPECT_STREQ(chart.lineLabel, "Limit je Tag 0.03 GB");
            ASSERT_GE(chart.lines.size(), 3u);
            // Used is 300e6 + 20e6 = 320e6 bytes: 0.32 GB, or 32.0 % of the limit, leaving 0.68.
            EXPECT_STREQ(chart.lines[1], "Limit 1 GB: verbraucht 0.32 GB (32.0 %), \xc3\xbc"
                                         "brig 0.68 GB");
            // The 18 days are 14 to 31 January, today included.
            EXPECT_STREQ(chart.lines[2], "Budget 0.03 GB je Tag f\xc3\xbcr 18 Tage, Hochrechnung 0.71 GB");
        }));
    });
}

TEST_F(HistoryDialogTest, EveryIdOfTheEntryOpensItAndEveryWayOfClosingEndsOnlyIt) {
    struct Row {
        const char* what;
        UINT message;
        UINT id;
    } rows[] = {
        {"Enter", WM_COMMAND, IDOK},
        {"Escape", WM_COMMAND, IDCANCEL},
        {"close box", WM_SYSCOMMAND, SC_CLOSE},
    };
    Run([&](HWND window) {
        // 0x0020 to 0x002F: the system compares the entry's id without its low four bits.
        for (UINT id = IDM_HISTORY; id <= IDM_HISTORY + 0xF; ++id) {
            // id % 3 cycles through the three ways of closing, so each way is tried with several
            // ids.
            const Row& row = rows[id % 3];
            HWND opened = nullptr;
            EXPECT_TRUE(OpenHistory(
                [&](HWND history, HWND) {
                    opened = history;
                    m_backend.Send(history, row.message, row.id);
                    EXPECT_TRUE(m_backend.Ended(history)) << row.what;
                },
                id))
                << id;
            EXPECT_EQ(m_backend.TextOf(opened), nullptr) << row.what << ": the window is gone";
            EXPECT_TRUE(m_backend.IsShown(window)) << row.what << ": the main window stays";
        }
    });
}

TEST_F(HistoryDialogTest, AtMidnightTheDayBeforeComesFromItsFileAndANewPeriodBeginsAfresh) {
    Profile("[Init]\nFirstDay=15\n");
    WriteFile("darvik.2011-01-13.txt", "2097152\r\n0\r\n");
    // This is two seconds before midnight on the last day of the period from 15 December to 14
    // January, so today is its last bar.
    m_clock.SetNow(LocalTime(2011, 1, 14, 23, 59, 58));
    m_links.SetCounts(m_link, 0, 0);
    Run([&](HWND window) {
        EXPECT_TRUE(OpenHistory([&](HWND, HWND chartCtrl) {
            ASSERT_EQ(ChartOf(chartCtrl).bars.size(), 31u) << "15 Dec to 14 Jan";
            EXPECT_TRUE(ChartOf(chartCtrl).bars[30].current);
            Traffic(1048576, 0);
            m_backend.FireTimers(window);
            EXPECT_EQ(ChartOf(chartCtrl).bars[30].lower, 1 * MIB);

            // Past midnight: 15 January begins the next period.
            m_clock.SetNow(LocalTime(2011, 1, 15, 0, 0, 1));
            Traffic(1000, 0);
            m_backend.FireTimers(window);
            const CChart& chart = ChartOf(chartCtrl);
            ASSERT_EQ(chart.bars.size(), 31u) << "15 Jan to 14 Feb";
            EXPECT_TRUE(chart.bars[0].current);
            EXPECT_STREQ(chart.bars[0].label, "15");
            EXPECT_EQ(chart.bars[0].lower, 1000) << "the new day counts what came after midnight";
            // The 3 MiB are 13 January's 2 MiB from its file plus 14 January's 1 MiB.
            EXPECT_STREQ(chart.list[0], "15.12.2010\xe2\x80\x93"
                                        "14.01.2011: 3.00 MB")
                << "the day before, from the file its last refresh wrote";
            EXPECT_STREQ(chart.lines.front().Left(37), "Zeitraum 15.01.\xe2\x80\x93"
                                                       "14.02.2011: 0.00 MB");
        }));
    });
}
