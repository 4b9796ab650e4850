/*
 * Routes message boxes and status lines to the window backend, captioned with the application
 * name.
 */
#include "platform/afx/AfxMsgBox.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxWnd.h"
#include "platform/afx/WindowBackend.h"

int AfxMessageBox(const char* text, UINT type) {
    if ((type & MB_ICONMASK) == 0)
        type |= MB_ICONWARNING;
    // With no main window the box is shown without an owner.
    CWnd* main = AfxGetMainWnd();
    return GetWindowBackend().MessageBox(main ? main->m_hWnd : nullptr, text, AfxGetAppName(), type);
}

void AfxStatusLine(const char* text) {
    GetWindowBackend().StatusLine(text, AfxGetAppName());
}
