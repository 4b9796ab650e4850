#pragma once
// The window backend without a terminal, for a program a service manager starts with its
// output going to files: nothing is drawn, dialogs exist and their modal loops run the timers,
// so the program counts and saves as always. A message box is one line on standard error,
// "caption: text", and returns at once. SIGTERM, SIGHUP and SIGINT close the main window.

#include "platform/ui/terminal/TerminalLoop.h"

class CStreamBackend : public CTerminalLoop {
public:
    // Takes SIGTERM, SIGHUP and SIGINT from now on, until destroyed.
    CStreamBackend();

    Surface GetSurface() const override { return NOTHING_SHOWN; }
    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override;
};
