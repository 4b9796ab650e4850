#include "app/TrafficApp.h"

#include "accounting/dayfiles/CountLock.h"
#include "app/TrafficDlg.h"
#include "platform/afx/AfxGdi.h"
#include "platform/afx/AfxMsgBox.h"

BEGIN_MESSAGE_MAP(CTrafficApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CTrafficApp::CTrafficApp() = default;

CTrafficApp::~CTrafficApp() = default;

BOOL CTrafficApp::InitInstance() {
    InitCommonControls();
    CWinApp::InitInstance();
    SetRegistryKey("Vom lokalen Anwendungs-Assistenten generierte Anwendungen");

    // Before anything is read: a second program here would rewrite the first one's files.
    CCountLock lock;
    const CCountLock::Result locked = lock.Take();
    if (locked == CCountLock::HELD_ELSEWHERE) {
        AfxMessageBox("another instance counts in this directory");
        m_exitCode = EXIT_ANOTHER_COUNTS;
        return FALSE;
    }
    CTrafficDlg dlg;
    // Without the lock the program counts all the same (in a directory where nothing can be
    // made it also saves nothing, and says so at each save), but nothing keeps a second one
    // from counting here too: said once, as the window's first box.
    if (locked == CCountLock::UNAVAILABLE)
        dlg.SayAtStart(CString("cannot take the lock ") + CCountLock::FILE_NAME + " in this directory (" +
                       lock.UnavailableReason() + "), so another instance may count here too");
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog goes as this returns: the monitor stops its collection thread.
    m_pMainWnd = nullptr;
    return FALSE;
}

int CTrafficApp::ExitInstance() {
    return m_exitCode;
}
