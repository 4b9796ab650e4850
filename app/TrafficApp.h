#pragma once
// The application object: shows the main dialog and ends when it closes.

#include "platform/afx/AfxApp.h"

class CTrafficApp : public CWinApp {
public:
    CTrafficApp();
    ~CTrafficApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CTrafficApp theApp;
