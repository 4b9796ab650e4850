/*
 * Message dispatch for command targets and windows. FindMessageEntry walks the object's own
 * message map, then each base map in turn, and the first matching entry wins. SendMessage records
 * the current message, calls WindowProc and reports any CException or bad_alloc that escapes a
 * handler. Default replays the recorded message through DefWindowProc. Window operations reach the
 * backend only while m_hWnd is set.
 */
#include "platform/afx/AfxWnd.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxException.h"
#include "platform/afx/AfxMsgBox.h"
#include "platform/afx/WindowBackend.h"

#include <new>

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The root map has only the terminating entry with a null handler, and its null base pointer
    // ends the walk.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT id) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        // Each entry list ends at the entry whose handler is null. Outside WM_COMMAND the id is
        // ignored, so the first entry for the message takes it.
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
            if (entry->nMessage == message && (message != WM_COMMAND || entry->nID == id))
                return entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id) {
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_COMMAND, id);
    if (entry == nullptr)
        return FALSE;
    entry->pfn(this, id, 0);
    return TRUE;
}

namespace {

// While a window is being destroyed no box can stand over it: the message is a status line,
// with the caption a box would have had.
void Report(UINT message, const CException& error) {
    if (message == WM_DESTROY)
        AfxStatusLine(error.GetMessage());
    else
        AfxReportException(error);
}

} // namespace

CWnd::~CWnd() = default;

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Saving and restoring the outer message keeps Default on the enclosing message after nested
    // sends. The result stays 0 when a handler throws.
    CurrentMessage outer = m_current;
    m_current = {message, wParam, lParam};
    LRESULT result = 0;
    try {
        result = WindowProc(message, wParam, lParam);
    } catch (const CException& error) {
        Report(message, error);
    } catch (const std::bad_alloc&) {
        Report(message, CMemoryException());
    }
    m_current = outer;
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // For WM_COMMAND the low word of wParam is the command id that an entry's nID must match.
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, LOWORD(wParam));
    if (entry == nullptr)
        return DefWindowProc(message, wParam, lParam);
    return entry->pfn(this, wParam, lParam);
}

LRESULT CWnd::Default() {
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_hWnd == nullptr)
        return 0;
    if (message == WM_SYSCOMMAND) {
        // The low four bits are masked off, so SC_CLOSE with any of them set still closes. Unknown
        // system commands do nothing and give 0.
        switch (static_cast<UINT>(wParam) & 0xFFF0) {
        case SC_CLOSE:
            // Closing goes through this window's own WM_CLOSE handlers.
            return SendMessage(WM_CLOSE);
        case SC_MINIMIZE:
            GetWindowBackend().ShowIconic(m_hWnd, true);
            return 0;
        case SC_RESTORE:
            GetWindowBackend().ShowIconic(m_hWnd, false);
            return 0;
        default:
            return 0;
        }
    }
    if (message == WM_SETICON)
        GetWindowBackend().SetIcon(m_hWnd, wParam == ICON_BIG, reinterpret_cast<HICON>(lParam));
    return 0;
}

void CWnd::SetWindowText(const char* text) {
    // The text is kept even without a window. The backend is told only when m_hWnd is set.
    m_text = text;
    if (m_hWnd != nullptr)
        GetWindowBackend().SetText(m_hWnd, m_text);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void (* /*timerProc*/)(HWND, UINT, UINT_PTR, DWORD)) {
    if (m_hWnd == nullptr)
        return 0;
    // Gives the id on success and 0 with no window or on backend refusal. timerProc is not used.
    return GetWindowBackend().SetTimer(m_hWnd, id, elapse) ? id : 0;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    if (m_hWnd == nullptr)
        return FALSE;
    GetWindowBackend().KillTimer(m_hWnd, id);
    return TRUE;
}

BOOL CWnd::IsIconic() const {
    return m_hWnd != nullptr && GetWindowBackend().IsIconic(m_hWnd);
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
    if (revert) {
        // Reverting rebuilds the standard menu and gives null. Otherwise the stored menu is given
        // only while a window exists.
        m_systemMenu = CMenu::MakeSystemMenu();
        return nullptr;
    }
    return m_hWnd != nullptr ? &m_systemMenu : nullptr;
}

void CWnd::GetClientRect(RECT* rect) const {
    *rect = RECT{0, 0, 0, 0};
    if (m_hWnd != nullptr)
        GetWindowBackend().GetClientRect(m_hWnd, rect);
}

void AfxReportException(const CException& error) {
    AfxMessageBox(error.GetMessage(), MB_OK | MB_ICONSTOP);
}
