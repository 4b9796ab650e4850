// The main dialog's per-program figures against a fake service: asked at the start, at each
// save and while the history window is open, nothing else; written beside the day file; split
// at midnight; nothing counted twice across a restart; shown in the history window and named by
// the plan's warning; without the service nothing changes.

#include "tests/accounting/AccountingFixture.h"
#include "tests/support/FakeAppsService.h"

#include "apps/AppsClient.h"
#include "apps/AppsDay.h"
#include "platform/afx/AfxProfile.h"
#include "res/Resource.h"

#include <filesystem>
#include <fstream>

using darvik::test::AccountingTest;
using darvik::test::CFakeAppsRow;
using darvik::test::CFakeAppsService;
using darvik::test::LocalTime;

namespace {

using Peer = CTrafficDlgPeer;
constexpr const char* EPOCH = "9f3c2a61d0b4e877";
constexpr const char* TODAY_APPS = "darvik.2011-01-14.apps";

class PerProgramTest : public AccountingTest {
protected:
    void SetUp() override {
        AccountingTest::SetUp();
        std::filesystem::create_directories(m_dir.Path() + "/data/applications");
        std::ofstream(m_dir.Path() + "/data/applications/org.example.Fake.desktop")
            << "[Desktop Entry]\nName=Fake Program\n";
        setenv("XDG_DATA_HOME", (m_dir.Path() + "/data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (m_dir.Path() + "/none").c_str(), 1);
    }
    void TearDown() override {
        AccountingTest::TearDown();
        m_service.reset();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_DATA_DIRS");
    }
    void StartService() {
        m_service = std::make_unique<CFakeAppsService>(m_dir.Path() + "/apps.socket");
        setenv("DARVIK_APPS_SOCKET", m_service->Path().c_str(), 1);
        Counts(EPOCH, 0, 0, 0);
    }
    // The service's counts from now on: the app and a service on the counted link, and the app
    // on the same ifindex of another namespace and on another link.
    void Counts(const char* epoch, std::uint64_t appReceived, std::uint64_t appSent, std::uint64_t service) {
        const std::uint64_t netns = OwnNetnsCookie();
        const std::uint32_t link = static_cast<std::uint32_t>(m_link);
        m_service->SetRows(epoch, {{"app",
                                    "org.example.Fake",
                                    {{netns, link, appReceived, appSent},
                                     {netns + 1, link, 7777, 7777},
                                     {netns, link + 50, 8888, 8888}}},
                                   {"service", "apt-daily-upgrade.service", {{netns, link, service, 0}}}});
    }
    // A new run of the program, without the last save of the one before.
    void Start() {
        m_dlg.reset();
        CTrafficDlg::ResetDayWriter();
        m_clock.Release();
        MakeDialog();
        Peer::InitDialog(*m_dlg);
    }
    // The figures of a day's per-program file: received and sent of each program by id.
    std::map<std::string, std::pair<double, double>> Figures(const std::string& name) {
        CAppsDay day;
        EXPECT_TRUE(day.Parse(ReadFile(name))) << name;
        std::map<std::string, std::pair<double, double>> figures;
        for (const CAppsFigure& figure : day.Programs())
            figures[figure.name.empty() ? figure.id : figure.name] = {figure.received, figure.sent};
        return figures;
    }
    using Figures_t = std::map<std::string, std::pair<double, double>>;

    // The dialog in its loop; `actions` run inside it.
    INT_PTR Run(std::function<void(HWND)> actions) {
        m_clock.Hold();
        m_dlg = std::make_unique<CTrafficDlg>();
        m_clock.WaitForSleeps(1);
        m_backend.OnNextModalLoop(std::move(actions));
        return m_dlg->DoModal();
    }
    // Opens the history window from the system menu; `actions` run inside its loop with its chart.
    bool OpenHistory(const std::function<void(HWND, const CChart&)>& actions) {
        bool opened = false;
        m_backend.OnNextModalLoop([&](HWND history) {
            opened = true;
            const CChart* chart = m_backend.ChartOf(m_backend.GetDlgItem(history, IDC_HISTORY_CHART));
            ASSERT_NE(chart, nullptr);
            actions(history, *chart);
        });
        m_dlg->SendMessage(WM_SYSCOMMAND, IDM_HISTORY, 0);
        return opened;
    }

    std::unique_ptr<CFakeAppsService> m_service;
};

} // namespace

TEST_F(PerProgramTest, EachSaveWritesTheGrowthOfTheCountedLinkBesideTheDayFile) {
    StartService();
    Counts(EPOCH, 1000, 100, 50); // before the start: the baseline, not today's
    Start();
    const int atStart = m_service->Connections();
    EXPECT_GE(atStart, 1) << "the start asks";
    for (int i = 0; i < 10; ++i)
        TickAfter(500);
    EXPECT_EQ(m_service->Connections(), atStart) << "refreshes without the history window ask nothing";
    EXPECT_FALSE(Exists(TODAY_APPS)) << "no figures, no save yet";

    Counts(EPOCH, 4000, 300, 50);
    Traffic(5000, 500);
    TickAfter(30000);
    EXPECT_EQ(m_service->Connections(), atStart + 1) << "the save asks once";
    EXPECT_EQ(Figures(TODAY_APPS), (Figures_t{{"Fake Program", {3000, 200}}}));
    const std::string text = ReadFile(TODAY_APPS);
    EXPECT_NE(text.find("epoch\t9f3c2a61d0b4e877\n"), std::string::npos) << text;
    EXPECT_EQ(ReadFile("darvik.2011-01-14.txt").substr(0, 10), "5000\r\n500\r") << "the day file as ever";
    EXPECT_TRUE(m_backend.Boxes().empty());
    for (const std::string& request : m_service->Requests())
        EXPECT_EQ(request, "counts 1\n");
}

TEST_F(PerProgramTest, WithoutTheServiceNothingChanges) {
    for (const bool silent : {false, true}) {
        if (silent) {
            StartService(); // there, but it never answers
            m_service->SetAnswer(CFakeAppsService::SILENT);
        }
        Start();
        Traffic(5000, 500);
        TickAfter(30000);
        EXPECT_FALSE(Exists(TODAY_APPS)) << silent;
        EXPECT_EQ(ReadFile("darvik.2011-01-14.txt").substr(0, 10), "5000\r\n500\r") << silent;
        EXPECT_TRUE(m_backend.Boxes().empty()) << silent;
        EXPECT_STREQ(Peer::TotalsLine(*m_dlg), "0.0 MB (R:0.00 S:0.00 - tod:0.01)") << silent;
        // The next run afresh: a new link, no day file.
        m_dlg.reset();
        std::filesystem::remove("darvik.2011-01-14.txt");
        m_links.RemoveLink(m_link);
        m_link = m_links.AddLink();
    }
}

TEST_F(PerProgramTest, ARestartWithTheSavedBaselineCountsNothingTwiceAndANewEpochFromZero) {
    StartService();
    Start();
    Counts(EPOCH, 1000, 10, 0);
    Traffic(10000, 1000);
    TickAfter(30000);
    EXPECT_EQ(Figures(TODAY_APPS), (Figures_t{{"Fake Program", {1000, 10}}}));

    // darvik ends without a last save; the service counts on meanwhile.
    Counts(EPOCH, 1500, 10, 200);
    Start();
    Counts(EPOCH, 1600, 10, 200);
    TickAfter(30000);
    EXPECT_EQ(Figures(TODAY_APPS),
              (Figures_t{{"Fake Program", {1600, 10}}, {"apt-daily-upgrade.service", {200, 0}}}));

    // The service restarts: its counts begin again from zero, and are all growth.
    Counts("0000000000000002", 30, 3, 0);
    TickAfter(30000);
    EXPECT_EQ(Figures(TODAY_APPS),
              (Figures_t{{"Fake Program", {1630, 13}}, {"apt-daily-upgrade.service", {200, 0}}}));
}

TEST_F(PerProgramTest, AFirstStartOfTheDayGrowsFromTheDayBeforesBaseline) {
    StartService();
    const std::string netns = std::to_string(OwnNetnsCookie());
    const std::string link = std::to_string(m_link);
    WriteFile("darvik.2011-01-13.txt", "100000\r\n1000\r\n");
    WriteFile("darvik.2011-01-13.apps", "darvik-apps 1\n"
                                        "program\tapp\t90000\t900\torg.example.Fake\tFake Program\n"
                                        "epoch\t9f3c2a61d0b4e877\n"
                                        "count\tapp\t" +
                                            netns + "\t" + link + "\t90000\t900\torg.example.Fake\n");
    Counts(EPOCH, 90500, 950, 0);
    Start();
    Traffic(1000, 100);
    TickAfter(30000);
    EXPECT_EQ(Figures(TODAY_APPS), (Figures_t{{"Fake Program", {500, 50}}})) << "since the 13th's last save";
    EXPECT_EQ(Figures("darvik.2011-01-13.apps"), (Figures_t{{"Fake Program", {90000, 900}}}));
}

TEST_F(PerProgramTest, AtMidnightTheOldDaysGrowthGoesToTheOldDay) {
    m_clock.SetNow(LocalTime(2011, 1, 14, 23, 59, 20));
    StartService();
    Start();
    Counts(EPOCH, 700, 70, 0);
    Traffic(1000, 100);
    TickAfter(30000); // 23:59:50
    Counts(EPOCH, 900, 90, 0);
    Traffic(1000, 100);
    m_clock.SetNow(LocalTime(2011, 1, 15, 0, 0, 10));
    TickAfter(500);
    EXPECT_EQ(Figures(TODAY_APPS), (Figures_t{{"Fake Program", {900, 90}}}));
    EXPECT_EQ(Figures("darvik.2011-01-15.apps"), Figures_t{}) << "the new day starts from zero";
    Counts(EPOCH, 950, 91, 0);
    TickAfter(30000);
    EXPECT_EQ(Figures("darvik.2011-01-15.apps"), (Figures_t{{"Fake Program", {50, 1}}}));
    EXPECT_EQ(Figures(TODAY_APPS), (Figures_t{{"Fake Program", {900, 90}}}));
}

TEST_F(PerProgramTest, ThePlansWarningNamesThePeriodsLargestProgram) {
    WritePrivateProfileStringA("Init", "Limit", "10 MB", "darvik.ini");
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_dir.Path() + "/no-bus").c_str(), 1);
    // An earlier day of the period, whose programs exceeded its total: held to it.
    WriteFile("darvik.2011-01-03.txt", "2000000\r\n0\r\n");
    WriteFile("darvik.2011-01-03.apps", "darvik-apps 1\n"
                                        "program\tservice\t3000000\t0\tapt-daily-upgrade.service\t\n"
                                        "program\tapp\t1000000\t0\torg.example.Fake\tFake Program\n");
    StartService();
    Start();
    Counts(EPOCH, 4000000, 0, 0);
    Traffic(5000000, 0);
    TickAfter(30000);
    EXPECT_TRUE(m_backend.Boxes().empty());
    Traffic(1000000, 0);
    TickAfter(500);
    ASSERT_EQ(m_backend.Boxes().size(), 1u);
    // Fake Program: 4 MB today and 1/4 of the 3rd's 2 MB.
    EXPECT_STREQ(
        m_backend.Boxes()[0].text,
        "80 % of the 10 MB plan used: 8.00 MB, 18 days left, 0.11 MB a day; most by Fake Program (4.50 MB)");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(PerProgramTest, TheHistoryWindowListsThePeriodsProgramsAndAsksAtEachRefreshWhileOpen) {
    constexpr std::uint64_t MIB = 1048576;
    // The 13th: the service ran, apt and fifteen small units; the 12th: it did not.
    std::string day = "darvik-apps 1\nprogram\tservice\t" + std::to_string(40 * MIB) + "\t" +
                      std::to_string(MIB) + "\tapt-daily-upgrade.service\t\n";
    for (int i = 0; i < 15; ++i)
        day +=
            "program\tunit\t" + std::to_string(100000 + i) + "\t0\tunit-" + std::to_string(i) + ".scope\t\n";
    WriteFile("darvik.2011-01-13.apps", day);
    WriteFile("darvik.2011-01-13.txt", std::to_string(50 * MIB) + "\r\n" + std::to_string(2 * MIB) + "\r\n");
    WriteFile("darvik.2011-01-12.txt", std::to_string(8 * MIB) + "\r\n0\r\n");
    StartService();
    Run([&](HWND window) {
        Counts(EPOCH, 2 * MIB, MIB / 2, 0);
        Traffic(4 * MIB, MIB);
        m_backend.FireTimers(window);
        EXPECT_TRUE(OpenHistory([&](HWND history, const CChart& chart) {
            EXPECT_EQ(chart.lines.front().Left(8), "Zeitraum") << "the chart's lines as ever";
            EXPECT_STREQ(chart.tableTitle, "Programme: gesamt, Anteil (empfangen / gesendet)");
            ASSERT_EQ(chart.table.size(), 11u) << "the ten largest and other";
            EXPECT_STREQ(chart.table[0], "apt-daily-upgrade.service: 41.00 MB 63.1 % (40.00 / 1.00)");
            EXPECT_STREQ(chart.table[1], "Fake Program: 2.50 MB 3.8 % (2.00 / 0.50)");
            EXPECT_STREQ(chart.table[2], "unit-14.scope: 0.10 MB 0.1 % (0.10 / 0.00)");
            // Other: the 12th whole, the 13th's and today's remainders, and the seven smallest units.
            EXPECT_STREQ(chart.table[10], "Sonstiges: 20.74 MB 31.9 % (19.24 / 1.50)");

            const int asked = m_service->Connections();
            Counts(EPOCH, 3 * MIB, MIB / 2, 0);
            m_backend.FireTimers(window);
            EXPECT_EQ(m_service->Connections(), asked + 1) << "each refresh asks while it is open";
            const CChart* shown = m_backend.ChartOf(m_backend.GetDlgItem(history, IDC_HISTORY_CHART));
            ASSERT_NE(shown, nullptr);
            EXPECT_STREQ(shown->table[1], "Fake Program: 3.50 MB 5.4 % (3.00 / 0.50)");
            m_backend.Command(history, IDCANCEL);
        }));
        const int closed = m_service->Connections();
        m_backend.FireTimers(window);
        EXPECT_EQ(m_service->Connections(), closed) << "closed, it asks no more";
    });
}

TEST_F(PerProgramTest, WithoutTheServiceTheHistoryWindowSaysHowToStartItInOneLine) {
    WriteFile("darvik.2011-01-13.txt", "50000000\r\n2000000\r\n");
    Run([&](HWND) {
        EXPECT_TRUE(OpenHistory([&](HWND history, const CChart& chart) {
            EXPECT_STREQ(chart.tableTitle,
                         "Zahlen je Programm brauchen den Dienst darvik-apps: sudo systemctl "
                         "enable --now darvik-apps");
            EXPECT_TRUE(chart.table.empty());
            m_backend.Command(history, IDCANCEL);
        }));
    });
    EXPECT_TRUE(m_backend.Boxes().empty());
}
