/*
 * Draws the panel picture: the application icon, reordered from RGBA to ARGB bytes and cached at
 * the panel's sizes, with a horizontal gauge bar painted over its lower rows. PlanGauge and
 * TodayGauge turn figures into an SGauge of step and colour level. Draw takes that gauge, asks Bar
 * for the rectangle and FilledWidth for how much of it is filled, and overwrites those pixels
 * opaquely. A size outside SIZES still works, but the icon is rendered again on each call.
 */
#include "panel/PanelIcon.h"

#include "plan/PlanFigures.h"
#include "res/Icon.h"

#include <algorithm>
#include <cmath>

namespace {

struct SColor {
    unsigned char r, g, b;
};

constexpr SColor TRACK{24, 24, 24};
constexpr SColor CALM_FILL{110, 220, 255};
constexpr SColor WARNED_FILL{250, 165, 40};
constexpr SColor EXCEEDED_FILL{230, 40, 40};
constexpr double MEBIBYTE = 1048576.0;

// The application icon at `size` in ARGB32, without the gauge.
std::vector<unsigned char> Argb(int size) {
    const std::vector<unsigned char> rgba = RenderAppIcon(size);
    std::vector<unsigned char> argb(rgba.size());
    // Moves each pixel's alpha from last place to first; a trailing partial pixel stays zero.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    return argb;
}

// Rendering the icon costs far more than the gauge: at the panel's sizes it is rendered once
// and each step of the gauge drawn over a copy.
std::vector<unsigned char> Base(int size) {
    // Built once on the first call; each call then returns a copy, which Draw is free to
    // overwrite.
    static const auto rendered = [] {
        std::array<std::vector<unsigned char>, CPanelIcon::SIZES.size()> icons;
        for (std::size_t i = 0; i < icons.size(); ++i)
            icons[i] = Argb(CPanelIcon::SIZES[i]);
        return icons;
    }();
    for (std::size_t i = 0; i < rendered.size(); ++i)
        if (CPanelIcon::SIZES[i] == size)
            return rendered[i];
    return Argb(size);
}

} // namespace

CPanelIcon::SGauge CPanelIcon::PlanGauge(const CPlan& plan, const CPlanFigures& figures) {
    SGauge gauge;
    // Without a positive limit the gauge stays empty and calm. Otherwise 3.2 GB used of a 10 GB
    // limit gives floor(5.12) = 5, and any use at or over the limit is held at 16.
    if (!figures.hasLimit || figures.limit <= 0.0)
        return gauge;
    // Steps of whole sixteenths of the limit: a step is shown only once it is reached.
    gauge.step = static_cast<int>(std::min<double>(STEPS, std::floor(figures.used * STEPS / figures.limit)));
    if (figures.HasReached(100.0))
        gauge.level = EXCEEDED;
    else if (figures.HasReached(plan.GetWarn()))
        gauge.level = WARNED;
    return gauge;
}

CPanelIcon::SGauge CPanelIcon::TodayGauge(double todayBytes) {
    SGauge gauge;
    // 1 MiB gives log2(1) = 0, so step 1; 3 MiB gives floor(1.58) + 1 = 2; 2^15 MiB reaches 16,
    // and more stays there.
    if (todayBytes >= MEBIBYTE)
        gauge.step = std::min(STEPS, 1 + static_cast<int>(std::floor(std::log2(todayBytes / MEBIBYTE))));
    return gauge;
}

CPanelIcon::SBar CPanelIcon::Bar(int size) {
    const int margin = std::max(1, size / 16);
    const int height = std::max(3, size / 5);
    // At 16 this gives margin 1, height 3, rows 12 to 15 and columns 1 to 15; at 48 it gives
    // margin 3, height 9, rows 36 to 45 and columns 3 to 45.
    return SBar{size - margin - height, size - margin, margin, size - margin};
}

int CPanelIcon::FilledWidth(int size, int step) {
    const SBar bar = Bar(size);
    // Integer division rounds down: at size 16 the bar is 14 wide, so step 8 fills 7 columns;
    // steps outside 0 to 16 are clamped.
    return (bar.right - bar.left) * std::clamp(step, 0, STEPS) / STEPS;
}

std::vector<unsigned char> CPanelIcon::Draw(int size, SGauge gauge) {
    std::vector<unsigned char> argb = Base(size);
    const SBar bar = Bar(size);
    const int filledRight = bar.left + FilledWidth(size, gauge.step);
    const SColor fill = gauge.level == EXCEEDED ? EXCEEDED_FILL
                        : gauge.level == WARNED ? WARNED_FILL
                                                : CALM_FILL;
    for (int y = bar.top; y < bar.bottom; ++y) {
        for (int x = bar.left; x < bar.right; ++x) {
            const SColor color = x < filledRight ? fill : TRACK;
            unsigned char* pixel = &argb[(static_cast<std::size_t>(y) * size + x) * 4];
            pixel[0] = 255;
            pixel[1] = color.r;
            pixel[2] = color.g;
            pixel[3] = color.b;
        }
    }
    return argb;
}
