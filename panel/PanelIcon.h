#pragma once
// The panel's picture of the program: the application icon with a gauge along its foot, drawn
// at the sizes panels ask for. The gauge has a fixed number of steps, so the picture changes
// only when the gauge moves a step, not with every byte.

#include <array>
#include <vector>

class CPlan;
struct CPlanFigures;

class CPanelIcon {
public:
    static constexpr int STEPS = 16;
    static constexpr std::array<int, 4> SIZES = {16, 22, 32, 48};

    // The gauge's colour: below the plan's Warn share (or without a plan), from it on, and at
    // or over the limit.
    enum Level { CALM, WARNED, EXCEEDED };
    struct SGauge {
        int step = 0; // 0 (empty) to STEPS (full)
        Level level = CALM;
        bool operator==(const SGauge&) const = default;
    };

    // The share of the plan used, a step for each sixteenth of the limit, rounded down.
    static SGauge PlanGauge(const CPlan& plan, const CPlanFigures& figures);
    // Without a plan: today's traffic on a doubling scale, the first step at 1 MiB and the
    // last at 32 GiB.
    static SGauge TodayGauge(double todayBytes);

    // The picture at `size` x `size` as the panel protocol carries it: ARGB32 in network byte
    // order (A, R, G, B for each pixel), rows top to bottom.
    static std::vector<unsigned char> Draw(int size, SGauge gauge);

    // Where the gauge lies at `size`: its rows [top, bottom) and columns [left, right).
    struct SBar {
        int top, bottom, left, right;
    };
    static SBar Bar(int size);
    // The width of the gauge's filled part at `size` for `step`.
    static int FilledWidth(int size, int step);
};
