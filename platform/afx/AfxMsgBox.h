#pragma once
// Message boxes with the application's name as caption, modal to the main window, and the
// status line.

#include "platform/afx/AfxMsg.h"

// Shows `text` with an OK button; without an icon style in `type` the box carries the warning
// icon. Returns the button chosen.
int AfxMessageBox(const char* text, UINT type = MB_OK);
// Shows `text`, a line that needs no answer, with the application's name: on the terminal's
// screen where the program draws there, else on standard error.
void AfxStatusLine(const char* text);
