/*
 * Drives an X display for tests by running the standard X command-line tools through RunOnDisplay
 * and parsing their text or binary output. The waits for windows poll `xwininfo -root -tree` until
 * a matching, viewable window turns up that this user has not returned before, and remember each
 * id they return in `m_met`. GeometryOf reads a window's placement and size from `xwininfo`, Shoot
 * decodes an `xwd` dump into 0xRRGGBB pixels, and Screenshot counts pixels in a rectangle. Input
 * goes through `xdotool`, and CloseBox starts a window manager so that a close request actually
 * reaches the window.
 */
#include "tests/platform/ui/fltk/ScreenUser.h"

#include "tests/support/WaitFor.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace darvik::test {

bool WaitUntil(const std::function<bool()>& condition) {
    // Polls `condition` through WaitFor and gives up after 20 seconds, returning false.
    return WaitFor(condition, std::chrono::seconds(20));
}

std::string ScreenUser::X(const std::string& command) const {
    return RunOnDisplay(m_display, command).output;
}

// `xwininfo` exits with status 0 only when it can describe the id, so a nonzero status means the
// window has been destroyed.
bool ScreenUser::Exists(const std::string& id) const {
    return RunOnDisplay(m_display, "xwininfo -id " + id).status == 0;
}

std::string ScreenUser::WaitForNewWindow(
    const std::function<bool(const std::string& line, const std::string& id)>& wanted,
    const std::string& what) {
    std::string found;
    // Each poll re-reads the whole tree, so a window that is created late or mapped late is still
    // found on a later round.
    const bool shown = WaitUntil([&] {
        // The whole tree: under a window manager the windows are its frames' children.
        std::istringstream tree(X("xwininfo -root -tree"));
        for (std::string line; std::getline(tree, line);) {
            std::istringstream fields(line);
            std::string id;
            fields >> id;
            // Tree lines that describe a window begin with a hex id. A window is taken only if it
            // has not been met before, the caller accepts it, and it is mapped, which shows up as
            // "IsViewable" in its own xwininfo output.
            if (id.rfind("0x", 0) == 0 && !m_met.count(id) && wanted(line, id) &&
                X("xwininfo -id " + id).find("IsViewable") != std::string::npos) {
                found = id;
                return true;
            }
        }
        return false;
    });
    // When the wait fails, the failure is recorded without stopping the test, and an empty id is
    // returned.
    EXPECT_TRUE(shown) << "no " << what << " appeared";
    // Remembering the id lets a second dialog with the same title be told apart from the first
    // one.
    m_met.insert(found);
    return found;
}

std::string ScreenUser::WaitForWindow(const std::string& title) {
    return WaitForNewWindow(
        [&](const std::string& line, const std::string&) {
            // The title is matched together with its quotes, as the tree prints names, so "Info"
            // does not match a window titled "Info 2".
            return line.find("\"" + title + "\"") != std::string::npos;
        },
        "window \"" + title + "\"");
}

std::string ScreenUser::WaitForMenu() {
    return WaitForNewWindow(
        [&](const std::string& line, const std::string& id) {
            // A popup carries no name in the tree, so the window type property is what separates
            // it from other nameless windows.
            return line.find("(has no name)") != std::string::npos &&
                   Property(id, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_MENU") != std::string::npos;
        },
        "menu");
}

void ScreenUser::WaitUntilGone(const std::string& id) {
    EXPECT_TRUE(WaitUntil([&] { return !Exists(id); })) << id << " is still there";
}

Geometry ScreenUser::GeometryOf(const std::string& id) const {
    // Any field whose label is missing from the output stays at -1.
    Geometry geometry;
    std::istringstream info(X("xwininfo -id " + id));
    for (std::string line; std::getline(info, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        // `atoi` skips the spaces after the colon and reads the leading integer of the value.
        const int value = std::atoi(line.c_str() + colon + 1);
        // The absolute-position labels are tested first, before the plainer size labels.
        if (key.find("Absolute upper-left X") != std::string::npos)
            geometry.x = value;
        else if (key.find("Absolute upper-left Y") != std::string::npos)
            geometry.y = value;
        else if (key.find("Width") != std::string::npos)
            geometry.width = value;
        else if (key.find("Height") != std::string::npos)
            geometry.height = value;
    }
    return geometry;
}

int Screenshot::Count(int left, int top, int right, int bottom, unsigned int colour) const {
    int count = 0;
    // The rectangle is half-open and is clipped to the image. For example, left -5, right 10 on a
    // 4-pixel-wide shot counts columns 0 to 3.
    for (int y = std::max(0, top); y < std::min(bottom, height); ++y)
        for (int x = std::max(0, left); x < std::min(right, width); ++x)
            count += At(x, y) == colour;
    return count;
}

int Screenshot::CountDark(int left, int top, int right, int bottom) const {
    int count = 0;
    for (int y = std::max(0, top); y < std::min(bottom, height); ++y)
        for (int x = std::max(0, left); x < std::min(right, width); ++x) {
            const unsigned int p = At(x, y);
            // A pixel is dark when its three channels sum below 3 × 0x60 = 288. So 0x5F5F5F (sum
            // 285) counts as dark, and 0x606060 (sum 288) does not.
            count += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x60;
        }
    return count;
}

Screenshot ScreenUser::Shoot(const std::string& id) const {
    // An XWD dump: a header of big-endian 32-bit fields, the window's name, the colour map, then
    // the pixels, ZPixmap.
    const std::string data = X("xwd -silent -id " + id);
    auto field = [&](std::size_t index) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + 4 * index;
        return (unsigned int)p[0] << 24 | (unsigned int)p[1] << 16 | (unsigned int)p[2] << 8 | p[3];
    };
    Screenshot shot;
    // Only 32-bit ZPixmap dumps are decoded, and a shorter or different dump yields an empty shot.
    if (data.size() < 100 || field(2) != 2 || field(11) != 32)
        return shot;
    const unsigned int width = field(4), height = field(5), lsbFirst = field(7) == 0,
                       bytesPerLine = field(12);
    const unsigned int masks[] = {field(14), field(15), field(16)};
    // Pixel data starts after the header (field 0 gives its length) and after 12 bytes for each
    // colour-map entry counted in field 19.
    const std::size_t pixels = field(0) + 12 * static_cast<std::size_t>(field(19));
    // Data that is too short for `height` rows of `bytesPerLine` bytes is refused before any pixel
    // is read.
    if (data.size() < pixels + static_cast<std::size_t>(bytesPerLine) * height)
        return shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    for (unsigned int y = 0; y < height; ++y)
        for (unsigned int x = 0; x < width; ++x) {
            const auto* p =
                reinterpret_cast<const unsigned char*>(data.data()) + pixels + y * bytesPerLine + 4 * x;
            // Field 7 being zero selects the least-significant-byte-first order for each 4-byte
            // pixel.
            const unsigned int value = lsbFirst ? p[0] | p[1] << 8 | p[2] << 16 | (unsigned int)p[3] << 24
                                                : (unsigned int)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
            unsigned int rgb = 0;
            for (unsigned int mask : masks) {
                unsigned int channel = value & mask;
                // Each channel is shifted down by its mask's trailing zero bits. For example, mask
                // 0xFF0000 on 0xC01020 gives 0xC0, and the masks taken in order build 0xRRGGBB.
                for (unsigned int m = mask; m != 0 && (m & 1) == 0; m >>= 1)
                    channel >>= 1;
                rgb = rgb << 8 | (channel & 0xFF);
            }
            shot.pixels.push_back(rgb);
        }
    return shot;
}

std::string ScreenUser::Property(const std::string& id, const std::string& property) const {
    return X("xprop -id " + id + " " + property);
}

void ScreenUser::Keys(const std::string& id, const std::string& keys) const {
    // Pointer position 3,3 lies inside the window, and the keys are typed 30 ms apart.
    X("xdotool mousemove --window " + id + " 3 3 key --delay 30 " + keys);
}

void ScreenUser::RightClick(const std::string& id, int x, int y) const {
    // Button 3 is the right mouse button, and x, y are relative to the window.
    X("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " click 3");
}

void ScreenUser::WithWindowManager(const std::function<void()>& steps) const {
    // The manager object exists only for the duration of `steps`.
    WindowManager manager(m_display);
    // If the manager reports an error, the assertion returns from this function before `steps`
    // runs.
    ASSERT_EQ(manager.Error(), "");
    steps();
}

void ScreenUser::CloseBox(const std::string& id) {
    WithWindowManager([&] {
        // The close request only reaches the window through the manager that is running inside
        // this block.
        X("xdo close " + id);
        WaitUntilGone(id);
    });
}

} // namespace darvik::test
