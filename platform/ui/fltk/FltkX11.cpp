#include "platform/ui/fltk/FltkX11.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace {

std::function<void()> g_saveOnLoss;

// Replaces the toolkit's handler, which ends the program without a word to it. Xlib exits
// when an I/O-error handler returns, so this one never does.
int DisplayLost(Display* /*display*/) {
    std::fprintf(stderr, "%s: the X display was lost\n", program_invocation_short_name);
    if (g_saveOnLoss)
        g_saveOnLoss();
    // No destructor runs: the toolkit's would talk to the lost display, and the collection
    // thread still runs.
    _exit(EXIT_DISPLAY_LOST);
}

Atom WmState() {
    static const Atom atom = XInternAtom(fl_display, "WM_STATE", False);
    return atom;
}

// The WM_STATE of the windows asked about, as the window manager last set it: the main
// dialog asks at every paint, twice a second, and each reading would wait for the X server.
// A change of the property, of the window's mapping or its end drops the window's entry.
std::map<Window, bool> g_iconic;

int ForgetIconicState(void* event, void* /*data*/) {
    const XEvent& x = *static_cast<const XEvent*>(event);
    if ((x.type == PropertyNotify && x.xproperty.atom == WmState()) || x.type == MapNotify ||
        x.type == UnmapNotify || x.type == DestroyNotify)
        g_iconic.erase(x.xany.window);
    return 0; // the toolkit handles the event as well
}

} // namespace

void OnDisplayLost(std::function<void()> save) {
    g_saveOnLoss = std::move(save);
    XSetIOErrorHandler(DisplayLost);
}

bool FltkDisplayAvailable() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return false;
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

std::string Latin1FromUtf8(std::string_view utf8) {
    std::string latin1;
    latin1.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
        if (length == 0 || i + length > utf8.size()) {
            latin1 += '?';
            ++i;
            continue;
        }
        unsigned int code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr unsigned int smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || code < smallest[length]) {
            latin1 += '?';
            ++i;
            continue;
        }
        latin1 += code <= 0xFF ? static_cast<char>(code) : '?';
        i += length;
    }
    return latin1;
}

void SetLegacyTitle(Fl_Window& window, const std::string& utf8) {
    const Window xid = fl_xid(&window);
    if (xid == 0)
        return;
    const std::string latin1 = Latin1FromUtf8(utf8);
    const auto* bytes = reinterpret_cast<const unsigned char*>(latin1.data());
    const int length = static_cast<int>(latin1.size());
    XChangeProperty(fl_display, xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, length);
    XChangeProperty(fl_display, xid, XA_WM_ICON_NAME, XA_STRING, 8, PropModeReplace, bytes, length);
}

void SetTransientFor(Fl_Window& window, Fl_Window& owner) {
    const Window xid = fl_xid(&window);
    const Window ownerXid = fl_xid(&owner);
    if (xid != 0 && ownerXid != 0)
        XSetTransientForHint(fl_display, xid, ownerXid);
}

bool IsIconicOnScreen(Fl_Window& window) {
    const Window xid = fl_xid(&window);
    if (xid == 0)
        return false;
    [[maybe_unused]] static const bool watching = [] {
        Fl::add_system_handler(ForgetIconicState, nullptr);
        return true;
    }();
    const auto known = g_iconic.find(xid);
    if (known != g_iconic.end())
        return known->second;
    // The changes of the property are heard from now on, whatever events the toolkit chose.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(fl_display, xid, &attributes) != 0 &&
        (attributes.your_event_mask & PropertyChangeMask) == 0)
        XSelectInput(fl_display, xid, attributes.your_event_mask | PropertyChangeMask);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(fl_display, xid, WmState(), 0, 1, False, WmState(), &type, &format, &count,
                           &remaining, &data) == Success &&
        data != nullptr && format == 32 && count == 1)
        iconic = *reinterpret_cast<long*>(data) == IconicState;
    if (data != nullptr)
        XFree(data);
    g_iconic[xid] = iconic;
    return iconic;
}
