#pragma once
// The few things the FLTK backend does with Xlib directly: probing the display, the legacy
// window title properties, the owner of a dialog and the iconic state.

#include <functional>
#include <string>
#include <string_view>

class Fl_Window;

// Whether the display $DISPLAY names can be opened, found out without printing anything.
bool FltkDisplayAvailable();

// `utf8` as Latin-1; characters outside Latin-1 and broken sequences become '?'.
std::string Latin1FromUtf8(std::string_view utf8);

// Writes the title of a shown window into WM_NAME and WM_ICON_NAME as Latin-1 STRING
// properties: FLTK 1.3 writes the UTF-8 bytes there.
void SetLegacyTitle(Fl_Window& window, const std::string& utf8);
// Marks a shown window as a dialog of `owner` for the window manager.
void SetTransientFor(Fl_Window& window, Fl_Window& owner);
// Whether the window manager keeps the window iconic (its WM_STATE).
bool IsIconicOnScreen(Fl_Window& window);

// The exit status after the X display went away (the session ended, the server crashed).
constexpr int EXIT_DISPLAY_LOST = 74;

// When the connection to the display breaks, Xlib ends the program from its I/O-error path:
// there `save` runs (it must not touch the display), then the process exits at once with
// EXIT_DISPLAY_LOST, as no window can be closed any more.
void OnDisplayLost(std::function<void()> save);
