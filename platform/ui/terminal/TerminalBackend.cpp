/*
 * Returns the ncurses backend when the terminal screen reports itself usable, else the stream
 * backend.
 */
#include "platform/ui/terminal/TerminalBackend.h"

#include "platform/ui/terminal/CursesBackend.h"
#include "platform/ui/terminal/StreamBackend.h"

std::unique_ptr<IWindowBackend> CreateTerminalBackend() {
    if (CTerminalScreen::Usable())
        return std::make_unique<CCursesBackend>();
    return std::make_unique<CStreamBackend>();
}
