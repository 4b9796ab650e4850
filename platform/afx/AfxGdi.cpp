/*
 * Keeps a process-wide list of registered icons, hands out an entry's address as its handle and
 * maps handles back to entries. Metrics and painting are passed to the window backend.
 */
#include "platform/afx/AfxGdi.h"

#include "platform/afx/AfxWnd.h"
#include "platform/afx/WindowBackend.h"

#include <vector>

namespace {

// A function-local static is built on first use, so a registration made while other files are
// statically initialised still finds the list ready.
std::vector<CIconResource>& Icons() {
    static std::vector<CIconResource> icons;
    return icons;
}

} // namespace

void AfxRegisterIcon(const CIconResource& icon) {
    Icons().push_back(icon);
}

// If an id was registered twice, its first registration wins.
HICON AfxLoadIcon(UINT id) {
    for (const CIconResource& icon : Icons())
        if (icon.id == id)
            return reinterpret_cast<HICON>(const_cast<CIconResource*>(&icon));
    return nullptr;
}

// Handles are compared with registered addresses, so a handle that did not come from AfxLoadIcon
// gives null.
const CIconResource* AfxIconResource(HICON icon) {
    for (const CIconResource& registered : Icons())
        if (reinterpret_cast<HICON>(const_cast<CIconResource*>(&registered)) == icon)
            return &registered;
    return nullptr;
}

int GetSystemMetrics(int index) {
    return GetWindowBackend().GetSystemMetrics(index);
}

void InitCommonControls() {}

// Painting begins only for a window that has a handle, and the destructor ends it only when it
// began, so the two calls always pair up.
CPaintDC::CPaintDC(CWnd* window) : m_window(window) {
    if (m_window->m_hWnd != nullptr)
        m_hDC = GetWindowBackend().BeginPaint(m_window->m_hWnd);
}

CPaintDC::~CPaintDC() {
    if (m_hDC != nullptr)
        GetWindowBackend().EndPaint(m_window->m_hWnd, m_hDC);
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon) {
    if (m_hDC == nullptr || icon == nullptr)
        return FALSE;
    GetWindowBackend().DrawIcon(m_hDC, x, y, icon);
    return TRUE;
}
