// The history window of the real program in a terminal (tmux), in a network namespace of the
// test's own with a tun link: the text chart against the same known day files as the window's
// pixel test, today's column growing with the traffic, and Escape closing it while the main
// window counts on.

#include "tests/platform/ui/terminal/TmuxSession.h"
#include "tests/support/HistoryDays.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <sstream>

using namespace darvik::test;

namespace {

constexpr double MIB = CHistoryDays::MIB;
// The rows of the bars on a terminal with room for them.
constexpr int PLOT_ROWS = 12;

std::vector<std::wstring> ScreenLines(const std::string& screen) {
    std::vector<std::wstring> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        std::wstring wide(line.size(), L' ');
        const std::size_t length = std::mbstowcs(wide.data(), line.c_str(), wide.size());
        wide.resize(length == static_cast<std::size_t>(-1) ? 0 : length);
        lines.push_back(wide);
    }
    return lines;
}

struct Column {
    int received = 0; // rows
    int sent = 0;
};

// The chart as the screen shows it: the legend's row, and where its first bar stands.
struct TextChart {
    std::vector<std::wstring> rows; // the bars' rows, the top one first
    std::size_t left = 0;

    bool Read(const std::string& screen) {
        const std::vector<std::wstring> lines = ScreenLines(screen);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::size_t legend = lines[i].find(L"\u2588 Empfangen");
            if (legend == std::wstring::npos || i + PLOT_ROWS >= lines.size())
                continue;
            left = legend;
            rows.assign(lines.begin() + static_cast<long>(i) + 1,
                        lines.begin() + static_cast<long>(i) + 1 + PLOT_ROWS);
            return true;
        }
        return false;
    }
    Column At(int index) const {
        Column column;
        const std::size_t x = left + 2 * static_cast<std::size_t>(index);
        for (const std::wstring& row : rows) {
            if (x >= row.size())
                continue;
            column.received += row[x] == L'\u2588';
            column.sent += row[x] == L'\u2592';
        }
        return column;
    }
};

Column Expected(double received, double sent, double top) {
    const int total = static_cast<int>(std::lround((received + sent) / top * PLOT_ROWS));
    const int lower = std::min(total, static_cast<int>(std::lround(received / top * PLOT_ROWS)));
    return {lower, total - lower};
}

class HistoryTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(RootMissing());
        DARVIK_REQUIRE(TmuxMissing());
        m_former = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
        m_rig.emplace();
        ASSERT_TRUE(m_rig->Entered()) << m_rig->Error();
        m_link = m_rig->AddLink("ppp-darvik");
        ASSERT_GE(m_link, 0) << m_rig->Error();
    }
    void TearDown() override {
        m_tmux.reset(); // the server leaves the namespace before the rig deletes it
        m_rig.reset();
        std::setlocale(LC_CTYPE, m_former.c_str());
    }

    CTempDir m_dir;
    std::string m_former;
    std::optional<CTunRig> m_rig;
    int m_link = -1;
    std::optional<CTmuxSession> m_tmux;
};

} // namespace

TEST_F(HistoryTerminalTest, TheChartInBlocksFollowsTheTrafficAndEscapeClosesIt) {
    const std::string config = m_dir.Path() + "/config";
    const CHistoryDays days = WriteHistoryDays(m_dir.Path(), config, true);
    m_tmux.emplace(m_dir.Path());
    const std::string command =
        "env -u DISPLAY -u LC_ALL LC_CTYPE=C.UTF-8 XDG_CONFIG_HOME=" + ShellQuote(config) + " " +
        ShellQuote(DARVIK_PROGRAM) + "; echo $? > status";
    ASSERT_TRUE(m_tmux->Start(command, 100, 50));
    ASSERT_TRUE(m_tmux->WaitText(" MB (R:")) << m_tmux->Last();

    m_tmux->Keys({"F2"});
    ASSERT_TRUE(m_tmux->WaitText("Verlauf...")) << m_tmux->Last();
    const std::string menu = m_tmux->Last();
    EXPECT_LT(menu.find("Verlauf..."), menu.find("Info \xc3\xbc"
                                                 "ber Darvik..."))
        << menu;
    m_tmux->Keys({"v"});
    ASSERT_TRUE(m_tmux->WaitText("Fr\xc3\xbchere Zeitr\xc3\xa4ume")) << m_tmux->Last();

    TextChart chart;
    ASSERT_TRUE(chart.Read(m_tmux->Last())) << m_tmux->Last();
    for (const CHistoryDays::Day& day : days.days) {
        const Column expected = Expected(day.received, day.sent, days.largest);
        const Column column = chart.At(day.index);
        EXPECT_EQ(column.received, expected.received) << "day " << day.index << "\n" << m_tmux->Last();
        EXPECT_EQ(column.sent, expected.sent) << "day " << day.index;
    }
    EXPECT_EQ(chart.At(days.days[1].index).received + chart.At(days.days[1].index).sent, PLOT_ROWS)
        << "the largest day fills the chart";
    // The limit's daily share, half the largest day: the rule in the sixth row from the bottom.
    const std::wstring& lineRow = chart.rows[PLOT_ROWS - 6];
    EXPECT_EQ(lineRow.substr(chart.left + 1, 1), L"\u2500") << m_tmux->Last();
    EXPECT_NE(m_tmux->Last().find("Limit je Tag 60.00 MiB"), std::string::npos) << m_tmux->Last();
    EXPECT_EQ(chart.At(days.todayIndex).received + chart.At(days.todayIndex).sent, 0);

    // Today's column grows from the running counts: 12 + 3 MiB of 120 on 12 rows.
    ASSERT_TRUE(m_rig->Receive(m_link, 12 * 1048576) && m_rig->Send(m_link, 3 * 1048576)) << m_rig->Error();
    const Column grown = Expected(12 * MIB, 3 * MIB, days.largest);
    EXPECT_TRUE(m_tmux->WaitScreen([&](const std::string& screen) {
        TextChart now;
        if (!now.Read(screen))
            return false;
        const Column today = now.At(days.todayIndex);
        return today.received == grown.received && today.sent == grown.sent;
    })) << m_tmux->Last();

    // Escape closes it; the main window's lines go on following the link.
    m_tmux->Keys({"Escape"});
    ASSERT_TRUE(m_tmux->WaitGone("Fr\xc3\xbchere Zeitr\xc3\xa4ume")) << m_tmux->Last();
    ASSERT_TRUE(m_rig->Receive(m_link, 1000000)) << m_rig->Error();
    EXPECT_TRUE(m_tmux->WaitText("13582.912 / 3145.728")) << m_tmux->Last();

    m_tmux->Keys({"Escape"});
    const std::string status = WaitFile(
        m_dir.Path() + "/status", [](const std::string& text) { return !text.empty(); }, 30);
    EXPECT_EQ(status, "0\n");
}
