// The history window of the real program under an X server of the test's own, counting a tun
// link in a network namespace of the test's own: its bars and its limit line measured in
// pixels against known day files, today's bar growing with the link's traffic, and the main
// window counting and saving on while it is open and after it closed. Its programs' table, from
// a fake service and from the real one.

#include "apps/AppsClient.h"
#include "tests/apps/service/AppsFlow.h"
#include "tests/apps/service/AppsRig.h"
#include "tests/platform/ui/fltk/ScreenUser.h"
#include "tests/program/Program.h"
#include "tests/support/FakeAppsService.h"
#include "tests/support/HistoryDays.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

// The chart's colours: the ground, received, sent, and the limit line.
constexpr unsigned GROUND = 0xFFFFFF;
constexpr unsigned RECEIVED = 0x3070C0;
constexpr unsigned SENT = 0xE08020;
constexpr unsigned LINE = 0xD02020;

constexpr double MIB = CHistoryDays::MIB;

// The chart's plot as the screenshot shows it: the white ground, which the bars stand on.
struct Plot {
    int left = 0, top = 0, width = 0, height = 0;
    int Bottom() const { return top + height; }
};

// The rows of the ground are those mostly white; no other part of the window has long white runs.
Plot FindPlot(const Screenshot& shot) {
    Plot plot;
    int right = -1, bottom = -1;
    plot.left = shot.width;
    plot.top = -1;
    for (int y = 0; y < shot.height; ++y) {
        if (shot.Count(0, y, shot.width, y + 1, GROUND) < shot.width / 3)
            continue;
        if (plot.top < 0)
            plot.top = y;
        bottom = y;
        for (int x = 0; x < shot.width; ++x)
            if (shot.At(x, y) == GROUND) {
                plot.left = std::min(plot.left, x);
                right = std::max(right, x);
            }
    }
    plot.width = right - plot.left + 1;
    plot.height = bottom - plot.top + 1;
    return plot;
}

struct Bar {
    int received = 0; // pixels high
    int sent = 0;
};

// The bar of day `index` of `days`: the colours down the middle of its slot.
Bar MeasureBar(const Screenshot& shot, const Plot& plot, int index, int days) {
    const int slotLeft = plot.left + index * plot.width / days;
    const int slotRight = plot.left + (index + 1) * plot.width / days;
    const int x = (slotLeft + slotRight) / 2;
    return {shot.Count(x, plot.top, x + 1, plot.Bottom(), RECEIVED),
            shot.Count(x, plot.top, x + 1, plot.Bottom(), SENT)};
}

// The pixels a value takes of the plot's height, as a stack is scaled: its whole height first.
Bar Expected(double received, double sent, double top, int height) {
    const int total = static_cast<int>(std::lround((received + sent) / top * height));
    const int lower = std::min(total, static_cast<int>(std::lround(received / top * height)));
    return {lower, total - lower};
}

class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(RootMissing());
        DARVIK_REQUIRE(ToolsMissing({"xdotool", "xwd", "xwininfo"}));
        m_x = std::make_unique<Xvfb>(96);
        DARVIK_REQUIRE(m_x->Error());
        m_user = std::make_unique<ScreenUser>(m_x->Display());
        m_rig = std::make_unique<CTunRig>();
        ASSERT_TRUE(m_rig->Entered()) << m_rig->Error();
        m_link = m_rig->AddLink("dv0");
        ASSERT_GE(m_link, 0) << m_rig->Error();
    }

    std::unique_ptr<CProgram> Start(std::vector<std::string> environment = {}) {
        environment.push_back("DISPLAY=" + m_x->Display());
        environment.push_back("XDG_CONFIG_HOME=" + m_dir.Path() + "/config");
        return std::make_unique<CProgram>(DARVIK_PROGRAM, m_dir.Path(), environment);
    }
    // Opens the history window from the main window's system menu: its third entry.
    std::string OpenHistory(const std::string& main) {
        m_user->RightClick(main, 40, 12);
        m_user->WaitForMenu();
        m_user->X("xdotool mousemove 0 0 key --delay 30 Down Down Down Return");
        return m_user->WaitForWindow("Verlauf");
    }
    // The window's picture once its chart is drawn: until then no plot is found in it.
    Screenshot WaitForChart(const std::string& window) {
        Screenshot shot;
        WaitUntil([&] {
            shot = m_user->Shoot(window);
            return FindPlot(shot).height > 100;
        });
        return shot;
    }
    // Waits until today's bar shows `received` and `sent`; the last measurement.
    Bar WaitForToday(const std::string& window, double received, double sent, double top, Bar& expected) {
        Bar today;
        WaitUntil([&] {
            const Screenshot shot = m_user->Shoot(window);
            const Plot plot = FindPlot(shot);
            expected = Expected(received, sent, top, plot.height);
            today = MeasureBar(shot, plot, m_days.todayIndex, m_days.periodDays);
            return today.received == expected.received && today.sent == expected.sent;
        });
        return today;
    }

    CTempDir m_dir;
    std::unique_ptr<Xvfb> m_x;
    std::unique_ptr<ScreenUser> m_user;
    std::unique_ptr<CTunRig> m_rig;
    int m_link = -1;
    CHistoryDays m_days;
};

} // namespace

TEST_F(HistoryWindowTest, BarsAndTheLimitLineByPixelsAndTodaysBarGrowsWithTheTraffic) {
    m_days = WriteHistoryDays(m_dir.Path(), m_dir.Path() + "/config", true);
    auto program = Start();
    const std::string main = m_user->WaitForWindow("Darvik");
    ASSERT_FALSE(main.empty()) << program->Errors();
    const std::string history = OpenHistory(main);
    ASSERT_FALSE(history.empty()) << program->Errors();

    const Screenshot shot = WaitForChart(history);
    ASSERT_GT(shot.width, 0);
    const Plot plot = FindPlot(shot);
    ASSERT_GT(plot.height, 100) << "the plot is found: " << plot.left << "," << plot.top << " " << plot.width;
    // The largest day fills the plot; the limit's daily share lies below it.
    for (const CHistoryDays::Day& day : m_days.days) {
        const Bar expected = Expected(day.received, day.sent, m_days.largest, plot.height);
        const Bar bar = MeasureBar(shot, plot, day.index, m_days.periodDays);
        EXPECT_NEAR(bar.received, expected.received, 1) << "day " << day.index;
        EXPECT_NEAR(bar.sent, expected.sent, 1) << "day " << day.index;
    }
    // The line across at 60 MiB of 120: half the plot's height up from its bottom, all across.
    const int lineRow =
        plot.Bottom() - static_cast<int>(std::lround(m_days.linePerDay / m_days.largest * plot.height));
    EXPECT_EQ(shot.Count(plot.left, lineRow, plot.left + plot.width, lineRow + 1, LINE), plot.width);
    EXPECT_EQ(shot.Count(plot.left, plot.top, plot.left + plot.width, plot.Bottom(), LINE), plot.width)
        << "one line, one pixel high";
    const Bar largest = MeasureBar(shot, plot, m_days.days[1].index, m_days.periodDays);
    EXPECT_EQ(largest.received + largest.sent + 1, plot.height)
        << "scaled to the largest day; the line crosses it";
    const Bar empty = MeasureBar(shot, plot, m_days.days[1].index + 1, m_days.periodDays);
    EXPECT_EQ(empty.received + empty.sent, 0) << "a day without a file has no bar";

    // Traffic while the window is open: today's bar grows from the running counts.
    ASSERT_TRUE(m_rig->Receive(m_link, 12 * 1048576) && m_rig->Send(m_link, 3 * 1048576)) << m_rig->Error();
    Bar expected;
    Bar today = WaitForToday(history, 12 * MIB, 3 * MIB, m_days.largest, expected);
    EXPECT_EQ(today.received, expected.received);
    EXPECT_EQ(today.sent, expected.sent);
    EXPECT_GT(today.received, 0);

    // The main window saves while the history window is open.
    const std::string todayFile = m_dir.Path() + "/darvik." + TodayText() + ".txt";
    EXPECT_TRUE(WaitFor([&] { return Counts(ReadText(todayFile)) == "12582912\r\n3145728\r\n"; }, 40s))
        << ReadText(todayFile);

    // Escape closes it; the program counts on, and the window opened again shows that.
    m_user->Keys(history, "Escape");
    m_user->WaitUntilGone(history);
    EXPECT_TRUE(program->Running());
    ASSERT_TRUE(m_rig->Receive(m_link, 6 * 1048576)) << m_rig->Error();
    const std::string again = OpenHistory(main);
    ASSERT_FALSE(again.empty());
    today = WaitForToday(again, 18 * MIB, 3 * MIB, m_days.largest, expected);
    EXPECT_EQ(today.received, expected.received);
    EXPECT_EQ(today.sent, expected.sent);
    m_user->Keys(again, "Return");
    m_user->WaitUntilGone(again);

    m_user->Keys(main, "Escape");
    EXPECT_EQ(program->Wait(15), 0) << program->Errors();
    EXPECT_EQ(Counts(ReadText(todayFile)), "18874368\r\n3145728\r\n");
}

TEST_F(HistoryWindowTest, WithoutAPlanNoLineAndTheBarsScaleToTheLargestDay) {
    m_days = WriteHistoryDays(m_dir.Path(), m_dir.Path() + "/config", false);
    auto program = Start();
    const std::string main = m_user->WaitForWindow("Darvik");
    ASSERT_FALSE(main.empty()) << program->Errors();
    const std::string history = OpenHistory(main);
    ASSERT_FALSE(history.empty()) << program->Errors();
    const Screenshot shot = WaitForChart(history);
    const Plot plot = FindPlot(shot);
    ASSERT_GT(plot.height, 100);
    EXPECT_EQ(shot.Count(0, 0, shot.width, shot.height, LINE), 0) << "no limit, no line";
    for (const CHistoryDays::Day& day : m_days.days) {
        const Bar expected = Expected(day.received, day.sent, m_days.largest, plot.height);
        const Bar bar = MeasureBar(shot, plot, day.index, m_days.periodDays);
        EXPECT_NEAR(bar.received, expected.received, 1) << "day " << day.index;
        EXPECT_NEAR(bar.sent, expected.sent, 1) << "day " << day.index;
    }
    // The close box closes it (with a window manager, as on a desktop); the main window stays.
    m_user->CloseBox(history);
    EXPECT_TRUE(program->Running());
    EXPECT_TRUE(m_user->Exists(main));
    // SIGTERM while it is open closes it, then the main window, which saves as always.
    ASSERT_TRUE(m_rig->Receive(m_link, 5000)) << m_rig->Error();
    const std::string again = OpenHistory(main);
    ASSERT_FALSE(again.empty());
    // The refreshes go on while it is open and take the bytes in.
    SleepOverCollectionPass();
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(15), 0) << program->Errors();
    EXPECT_EQ(Counts(ReadText(m_dir.Path() + "/darvik." + TodayText() + ".txt")), "5000\r\n0\r\n");
}

TEST_F(HistoryWindowTest, TheProgramsTableBesideTheChartAndTheirFiguresSavedAtTheClose) {
    m_days = WriteHistoryDays(m_dir.Path(), m_dir.Path() + "/config", true);
    std::filesystem::create_directories(m_dir.Path() + "/data/applications");
    WriteText(m_dir.Path() + "/data/applications/org.example.Fake.desktop",
              "[Desktop Entry]\nName=Fake Program\n");
    CFakeAppsService service(m_dir.Path() + "/apps.socket");
    const std::uint64_t netns = OwnNetnsCookie();
    const auto counts = [&](std::uint64_t received, std::uint64_t sent) {
        service.SetRows("9f3c2a61d0b4e877",
                        {{"app",
                          "org.example.Fake",
                          {{netns, static_cast<std::uint32_t>(m_rig->Ifindex(m_link)), received, sent}}}});
    };
    counts(0, 0);
    auto program = Start(AppsEnvironment(service.Path(), m_dir.Path() + "/data"));
    const std::string main = m_user->WaitForWindow("Darvik");
    ASSERT_FALSE(main.empty()) << program->Errors();
    ASSERT_TRUE(WaitFor([&] { return service.Connections() > 0; }, 10s)) << "the start asks";

    ASSERT_TRUE(m_rig->Receive(m_link, 12 * 1048576) && m_rig->Send(m_link, 3 * 1048576)) << m_rig->Error();
    counts(5000000, 700000);
    const std::string history = OpenHistory(main);
    ASSERT_FALSE(history.empty()) << program->Errors();
    // The table takes rows under the earlier periods; the plot keeps a height of its own.
    const Screenshot shot = WaitForChart(history);
    const Plot plot = FindPlot(shot);
    EXPECT_GT(plot.height, 100);
    const int asked = service.Connections();
    EXPECT_TRUE(WaitFor([&] { return service.Connections() > asked; }, 5s)) << "its refreshes ask";
    m_user->Keys(history, "Escape");
    m_user->WaitUntilGone(history);

    m_user->Keys(main, "Escape");
    EXPECT_EQ(program->Wait(15), 0) << program->Errors();
    const std::string apps = ReadText(m_dir.Path() + "/darvik." + TodayText() + ".apps");
    EXPECT_NE(apps.find("program\tapp\t5000000\t700000\torg.example.Fake\tFake Program\n"), std::string::npos)
        << apps;
}

TEST_F(HistoryWindowTest, TheRealServicesProgramsReadInTheTable) {
    DARVIK_REQUIRE(ToolsMissing({"convert", "tesseract"}));
    CTestSlice slice;
    ASSERT_TRUE(slice.Error().empty()) << slice.Error();
    const std::string app = slice.Add("app-org.example.Fake-1234.scope");
    const std::string update = slice.Add("fake-update.service");
    ASSERT_FALSE(app.empty() || update.empty());
    std::filesystem::create_directories(m_dir.Path() + "/data/applications");
    WriteText(m_dir.Path() + "/data/applications/org.example.Fake.desktop",
              "[Desktop Entry]\nName=Fake Program\n");
    const std::string socket = m_dir.Path() + "/apps.socket";
    CAppsProcess service({"--cgroup", slice.Dir(), "--socket", socket});
    ASSERT_TRUE(service.WaitAnswering(socket)) << service.Errors();
    auto program = Start(AppsEnvironment(socket, m_dir.Path() + "/data"));
    const std::string main = m_user->WaitForWindow("Darvik");
    ASSERT_FALSE(main.empty()) << program->Errors();

    // 2 MiB and 1 MiB from the programs, 1 MiB from the test itself: halves and quarters.
    std::string error;
    ASSERT_TRUE(CarryFlow(*m_rig, m_link, {app, 6500, 1536 * 1024, 512 * 1024}, error)) << error;
    ASSERT_TRUE(CarryFlow(*m_rig, m_link, {update, 6501, 1024 * 1024, 0}, error)) << error;
    ASSERT_TRUE(m_rig->Receive(m_link, 1024 * 1024)) << m_rig->Error();
    const std::string history = OpenHistory(main);
    ASSERT_FALSE(history.empty()) << program->Errors();
    // The table read by OCR: the window's lower part (the white plot above puts it off), scaled
    // up, until it lists all three with their figures.
    const std::vector<std::string> entries = {"Fake Program: 2.00 MB 50.0 % (1.50 / 0.50)",
                                              "fake-update.service: 1.00 MB 25.0 % (1.00 / 0.00)",
                                              "Sonstiges: 1.00 MB 25.0 % (1.00 / 0.00)"};
    std::filesystem::create_directories(DARVIK_ARTIFACTS);
    const std::string shot = std::string(DARVIK_ARTIFACTS) + "/history-programs.png";
    std::string read;
    EXPECT_TRUE(WaitUntil([&] {
        read = m_user->X("xwd -id " + history + " -silent | convert xwd:- -scale 300% -gravity south -crop " +
                         "100%x30%+0+0 +repage " + shot + " && tesseract " + shot + " -");
        for (const std::string& entry : entries)
            if (read.find(entry) == std::string::npos)
                return false;
        return true;
    })) << read;
    EXPECT_LT(read.find(entries[0]), read.find(entries[1])) << read;
    m_user->Keys(history, "Escape");
    m_user->WaitUntilGone(history);
    m_user->Keys(main, "Escape");
    EXPECT_EQ(program->Wait(15), 0) << program->Errors();
}
