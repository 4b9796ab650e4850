#pragma once
// The state the class library keeps for the whole application: its name, the caption of every
// message box, and its main window.

#include "platform/AfxString.h"

class CWnd;

// The application's name: what the application object set, else the program file's base name.
CString AfxGetAppName();
void AfxSetAppName(const char* name);
CWnd* AfxGetMainWnd();
void AfxSetMainWnd(CWnd* window);
