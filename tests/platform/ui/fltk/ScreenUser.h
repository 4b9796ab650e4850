#pragma once
// A person at the screen of an X server, for tests: finds windows the way one looks for them,
// types and clicks with xdotool, closes windows through a window manager, and reads what the
// window manager would (xwininfo, xprop). Every wait ends after 20 s, failing the step.

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace darvik::test {

// WaitFor with the 20 s that every wait of this user takes at most.
bool WaitUntil(const std::function<bool()>& condition);

struct Geometry {
    int x = -1, y = -1, width = -1, height = -1;
};

// What a window shows, as 0xRRGGBB pixels.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned int> pixels;

    unsigned int At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // How many pixels of the rectangle have `colour`, or (without) are darker than mid-grey.
    int Count(int left, int top, int right, int bottom, unsigned int colour) const;
    int CountDark(int left, int top, int right, int bottom) const;
};

class ScreenUser {
public:
    explicit ScreenUser(std::string display) : m_display(std::move(display)) {}

    // The standard output of a shell command on the display.
    std::string X(const std::string& command) const;
    bool Exists(const std::string& id) const;

    // The id of the shown window titled `title` that this user has not met before.
    std::string WaitForWindow(const std::string& title);
    // The id of a popup menu once one is shown.
    std::string WaitForMenu();
    void WaitUntilGone(const std::string& id);

    Geometry GeometryOf(const std::string& id) const;
    // The window's pixels (xwd); empty when it could not be read.
    Screenshot Shoot(const std::string& id) const;
    std::string Property(const std::string& id, const std::string& property) const;

    // Keys typed with the pointer on the window: without a window manager, focus follows it.
    void Keys(const std::string& id, const std::string& keys) const;
    void RightClick(const std::string& id, int x, int y) const;
    // Runs `steps` with a window manager up, which turns a close request (xdo close: the close
    // box) into WM_DELETE_WINDOW for the window, as a desktop's does.
    void WithWindowManager(const std::function<void()>& steps) const;
    // Clicks the window's close box and waits until the window has gone.
    void CloseBox(const std::string& id);

private:
    std::string
    WaitForNewWindow(const std::function<bool(const std::string& line, const std::string& id)>& wanted,
                     const std::string& what);

    std::string m_display;
    std::set<std::string> m_met;
};

} // namespace darvik::test
