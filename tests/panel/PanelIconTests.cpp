/*
 * Checks the panel icon drawing. Draw returns size*size ARGB pixels: above the gauge, the
 * application icon from RenderAppIcon, with its RGBA bytes reordered alpha first, and below it a
 * bar whose rectangle comes from Bar(size). FilledWidth turns a step from 0 to 16 into filled
 * columns. PlanGauge turns a plan's usage into a step and a colour level, and TodayGauge does the
 * same on a doubling scale when there is no plan. The expected colours are fixed constants that
 * Draw must paint exactly.
 */
#include "panel/PanelIcon.h"

#include "plan/Plan.h"
#include "plan/PlanFigures.h"
#include "res/Icon.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One pixel in ARGB order. The fields are ints, so failed comparisons print numbers rather than
// characters.
struct SPixel {
    int a, r, g, b;
    bool operator==(const SPixel&) const = default;
};

SPixel At(const std::vector<unsigned char>& argb, int size, int x, int y) {
    // Rows are laid out one after another with four bytes per pixel. The index is computed in
    // size_t before multiplying.
    const unsigned char* p = &argb[(static_cast<std::size_t>(y) * size + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Opaque colours the bar must use: the unfilled track, then one colour per level.
constexpr SPixel TRACK{255, 24, 24, 24};
constexpr SPixel CALM{255, 110, 220, 255};
constexpr SPixel WARNED{255, 250, 165, 40};
constexpr SPixel EXCEEDED{255, 230, 40, 40};

CPlan TenGigabytes() {
    CPlan plan;
    CString message;
    plan.SetLimit("10 GB", message);
    return plan;
}

} // namespace

TEST(PanelIconTest, EachSizeIsTheIconInNetworkByteOrderAboveTheGauge) {
    for (const int size : CPanelIcon::SIZES) {
        SCOPED_TRACE(size);
        // The default gauge, which this test treats as empty, so the whole bar should be track.
        const std::vector<unsigned char> argb = CPanelIcon::Draw(size, {});
        ASSERT_EQ(argb.size(), static_cast<std::size_t>(size) * size * 4);
        const std::vector<unsigned char> rgba = RenderAppIcon(size);
        const CPanelIcon::SBar bar = CPanelIcon::Bar(size);
        // Above the gauge the application icon, each pixel's alpha moved to the front.
        for (int y = 0; y < bar.top; ++y)
            for (int x = 0; x < size; ++x) {
                const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
                // Network byte order puts alpha first, so RGBA byte 3 moves to the front.
                ASSERT_EQ(At(argb, size, x, y), (SPixel{p[3], p[0], p[1], p[2]})) << x << "," << y;
            }
        EXPECT_GE(bar.bottom - bar.top, 3) << "the gauge is at least three pixels high";
        EXPECT_LE(bar.bottom, size);
        // An empty gauge is all track.
        for (int x = bar.left; x < bar.right; ++x)
            EXPECT_EQ(At(argb, size, x, bar.top), TRACK) << x;
    }
}

TEST(PanelIconTest, TheGaugeFillsAsFarAsItsStepInTheColourOfItsLevel) {
    struct Row {
        int size;
        CPanelIcon::SGauge gauge;
        int filled; // columns from the bar's left
        SPixel colour;
    } rows[] = {
        {16, {1, CPanelIcon::CALM}, 0, CALM}, // 14 columns: a sixteenth rounds down to none
        {16, {8, CPanelIcon::CALM}, 7, CALM},           {16, {13, CPanelIcon::WARNED}, 11, WARNED},
        {16, {16, CPanelIcon::EXCEEDED}, 14, EXCEEDED}, {22, {8, CPanelIcon::CALM}, 10, CALM},
        {32, {4, CPanelIcon::CALM}, 7, CALM},           {48, {1, CPanelIcon::CALM}, 2, CALM},
        {48, {12, CPanelIcon::WARNED}, 31, WARNED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("size " + std::to_string(row.size) + " step " + std::to_string(row.gauge.step));
        ASSERT_EQ(CPanelIcon::FilledWidth(row.size, row.gauge.step), row.filled);
        const std::vector<unsigned char> argb = CPanelIcon::Draw(row.size, row.gauge);
        const CPanelIcon::SBar bar = CPanelIcon::Bar(row.size);
        // Every row of the bar is checked. Columns left of the filled width carry the level colour
        // and the rest are track.
        for (int y = bar.top; y < bar.bottom; ++y)
            for (int x = bar.left; x < bar.right; ++x)
                ASSERT_EQ(At(argb, row.size, x, y), x < bar.left + row.filled ? row.colour : TRACK)
                    << x << "," << y;
    }
}

TEST(PanelIconTest, ThePlanGaugeStepsBySixteenthsAndColoursFromWarnOn) {
    const CPlan plan = TenGigabytes(); // Warn at 80 %
    const COleDateTime day(2026, 12, 17, 12, 0, 0);
    struct Row {
        double used;
        int step;
        CPanelIcon::Level level;
    } rows[] = {
        {0.0, 0, CPanelIcon::CALM},
        {624999999.0, 0, CPanelIcon::CALM}, // a byte short of the first sixteenth
        {625000000.0, 1, CPanelIcon::CALM},
        {7999999999.0, 12, CPanelIcon::CALM},
        {8000000000.0, 12, CPanelIcon::WARNED},
        {9999999999.0, 15, CPanelIcon::WARNED},
        {10000000000.0, 16, CPanelIcon::EXCEEDED},
        {25000000000.0, 16, CPanelIcon::EXCEEDED}, // never past full
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.used));
        const CPanelIcon::SGauge gauge =
            CPanelIcon::PlanGauge(plan, ComputePlanFigures(plan, row.used, day, 1));
        EXPECT_EQ(gauge.step, row.step);
        EXPECT_EQ(gauge.level, row.level);
    }
}

// Each doubling adds a step. 1 MiB gives step 1, 2 MiB gives step 2, and 1024 MiB = 2^10 MiB gives
// 11. 32768 MiB = 2^15 MiB reaches the cap of 16, and more stays at 16. The level is CALM in every
// row.
TEST(PanelIconTest, WithoutAPlanTodaysTrafficDoublesForEachStep) {
    constexpr double MIB = 1048576.0;
    struct Row {
        double bytes;
        int step;
    } rows[] = {
        {0.0, 0},     {MIB - 1, 0},     {MIB, 1},          {2 * MIB - 1, 1},
        {2 * MIB, 2}, {1024 * MIB, 11}, {32768 * MIB, 16}, {1e15, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.bytes));
        EXPECT_EQ(CPanelIcon::TodayGauge(row.bytes).step, row.step);
        EXPECT_EQ(CPanelIcon::TodayGauge(row.bytes).level, CPanelIcon::CALM);
    }
}
