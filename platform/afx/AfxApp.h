#pragma once
// The application object and the state the class library keeps for the whole application:
// its name, the caption of every message box, and its main window.

#include "platform/afx/AfxMessageMap.h"
#include "platform/afx/AfxString.h"

class CWnd;

class CWinApp : public CCmdTarget {
public:
    // The one application object; without a name, the program file's base name is used.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    // Runs the application; false ends it without a message loop.
    virtual BOOL InitInstance();
    // Runs when the application ends, however InitInstance returned; its result is the
    // process's exit status.
    virtual int ExitInstance();
    // The key under which the class library would keep settings; nothing is stored there.
    void SetRegistryKey(const char* key);
    // There is no help file: the help command shows nothing.
    afx_msg void OnHelp() {}

    CWnd* m_pMainWnd = nullptr;
    CString m_registryKey;

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
// The application's name: what the application object was given, else the program file's
// base name.
CString AfxGetAppName();
void AfxSetAppName(const char* name);
// The application object's main window (or the one a test set).
CWnd* AfxGetMainWnd();
void AfxSetMainWnd(CWnd* window);
