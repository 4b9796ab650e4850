/*
 * Picks the curses backend when the terminal screen is usable, else a plain stream backend.
 */
#include "platform/TerminalBackend.h"

#include "platform/StreamBackend.h"
#include "platform/TerminalCurses.h"

std::unique_ptr<IWindowBackend> CreateTerminalBackend() {
    if (CTerminalScreen::Usable())
        return std::make_unique<CCursesBackend>();
    return std::make_unique<CStreamBackend>();
}
