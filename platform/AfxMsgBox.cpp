/*
 * Shows a message box over the main window, captioned with the application's name, with a warning
 * icon unless another is given.
 */
#include "platform/AfxMsgBox.h"

#include "platform/AfxApp.h"
#include "platform/AfxWnd.h"
#include "platform/WindowBackend.h"

int AfxMessageBox(const char* text, UINT type) {
    if ((type & MB_ICONMASK) == 0)
        type |= MB_ICONWARNING;
    CWnd* main = AfxGetMainWnd();
    return GetWindowBackend().MessageBox(main ? main->m_hWnd : nullptr, text, AfxGetAppName(), type);
}
