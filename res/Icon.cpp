/*
 * Draws the icon by supersampling: each pixel is tested at 4×4 points in the unit square. A point
 * outside the rounded tile counts as uncovered. A point inside takes the tile colour, or an
 * arrow's colour where it falls in that arrow. A pixel's colour is the mean of its covered points,
 * and its alpha is the fraction of points covered.
 */
#include "res/Icon.h"

#include <algorithm>
#include <cmath>

namespace {

struct Color {
    unsigned char r, g, b;
};

constexpr Color TILE{30, 90, 168};
constexpr Color RECEIVED{90, 205, 100};
constexpr Color SENT{250, 165, 40};

// Inside a rounded square of the unit tile.
bool InTile(double x, double y) {
    constexpr double RADIUS = 0.18;
    // How far a point lies past the inner square, per axis. Both are zero along the straight
    // edges, so only the corners are held to the radius.
    double dx = std::max({RADIUS - x, 0.0, x - (1 - RADIUS)});
    double dy = std::max({RADIUS - y, 0.0, y - (1 - RADIUS)});
    return x >= 0 && x <= 1 && y >= 0 && y <= 1 && dx * dx + dy * dy <= RADIUS * RADIUS;
}

// An arrow along the vertical through `center`, from `tail` to `tip` (y coordinates).
bool InArrow(double x, double y, double center, double tail, double tip) {
    constexpr double SHAFT = 0.075;
    constexpr double HEAD = 0.19;
    const double length = tip - tail;
    // The head takes the 42 % of the length nearest the tip. Because `length` keeps its sign, the
    // same code serves arrows pointing up and down.
    const double headStart = tip - length * 0.42;
    const double along = (y - tail) / length; // 0 at the tail, 1 at the tip
    if (along < 0 || along > 1)
        return false;
    const bool inHead = (length > 0) ? y >= headStart : y <= headStart;
    if (!inHead)
        return std::abs(x - center) <= SHAFT;
    // The head narrows in a straight line from HEAD on each side at its base to nothing at the
    // tip.
    const double toTip = (tip - y) / (tip - headStart); // 1 at the head's base, 0 at the tip
    return std::abs(x - center) <= HEAD * toTip;
}

} // namespace

std::vector<unsigned char> RenderAppIcon(int size) {
    constexpr int SAMPLES = 4; // per axis, for smooth edges
    std::vector<unsigned char> rgba(static_cast<std::size_t>(size) * size * 4, 0);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    const double x = (px + (sx + 0.5) / SAMPLES) / size;
                    const double y = (py + (sy + 0.5) / SAMPLES) / size;
                    if (!InTile(x, y))
                        continue;
                    Color c = TILE;
                    // Rows run top to bottom, so the left arrow at 0.33 points down and the right
                    // one at 0.67 points up. Where both tests could match, the first one wins.
                    if (InArrow(x, y, 0.33, 0.16, 0.84))
                        c = RECEIVED;
                    else if (InArrow(x, y, 0.67, 0.84, 0.16))
                        c = SENT;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    covered += 1;
                }
            }
            unsigned char* pixel = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
            if (covered > 0) {
                pixel[0] = static_cast<unsigned char>(r / covered);
                pixel[1] = static_cast<unsigned char>(g / covered);
                pixel[2] = static_cast<unsigned char>(b / covered);
            }
            // For example, 12 covered points of 16 give alpha 191. Colours are not premultiplied,
            // and pixels with no covered points keep all four bytes at 0.
            pixel[3] = static_cast<unsigned char>(255.0 * covered / (SAMPLES * SAMPLES));
        }
    }
    return rgba;
}
