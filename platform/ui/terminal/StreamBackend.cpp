/*
 * Sets up the stream backend with SIGTERM, SIGHUP and SIGINT as close signals, and writes each
 * message box as one line on standard error, answering IDOK at once.
 */
#include "platform/ui/terminal/StreamBackend.h"

#include <csignal>
#include <cstdio>

CStreamBackend::CStreamBackend() : CTerminalLoop({SIGTERM, SIGHUP, SIGINT}) {}

int CStreamBackend::MessageBox(HWND, const CString& text, const CString& caption, UINT) {
    CString line = caption + ": " + text;
    // One line per box, whatever breaks the text has.
    for (char& ch : line.Str())
        if (ch == '\n' || ch == '\r')
            ch = ' ';
    line += "\n";
    std::fputs(line, stderr);
    return IDOK;
}
