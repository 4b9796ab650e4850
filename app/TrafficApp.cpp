#include "app/TrafficApp.h"

#include "app/TrafficDlg.h"
#include "platform/afx/AfxGdi.h"

BEGIN_MESSAGE_MAP(CTrafficApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CTrafficApp::CTrafficApp() = default;

CTrafficApp::~CTrafficApp() = default;

BOOL CTrafficApp::InitInstance() {
    InitCommonControls();
    CWinApp::InitInstance();
    SetRegistryKey("Vom lokalen Anwendungs-Assistenten generierte Anwendungen");

    CTrafficDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog goes as this returns: the monitor stops its collection thread.
    m_pMainWnd = nullptr;
    return FALSE;
}
