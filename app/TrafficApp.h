#pragma once
// The application object: shows the main dialog and ends when it closes.

#include "platform/afx/AfxApp.h"

class CTrafficApp : public CWinApp {
public:
    CTrafficApp();
    ~CTrafficApp() override;

    BOOL InitInstance() override;
    // 0, or EXIT_ANOTHER_COUNTS when another program counts in the working directory.
    int ExitInstance() override;

    DECLARE_MESSAGE_MAP()

private:
    int m_exitCode = 0;
};

extern CTrafficApp theApp;
