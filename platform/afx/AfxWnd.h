#pragma once
// CWnd: a window object. It keeps its text, dispatches messages through its message map and
// reaches the screen only through the window backend. An exception that escapes a handler is
// shown in a stop box and the program goes on with the next message.

#include "platform/afx/AfxGdi.h"
#include "platform/afx/AfxMenu.h"
#include "platform/afx/AfxMessageMap.h"
#include "platform/afx/AfxString.h"

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Delivers a message to the window's handlers, catching what escapes them.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    void SetWindowText(const char* text);
    void GetWindowText(CString& text) const { text = m_text; }
    const CString& GetText() const { return m_text; }

    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void (*timerProc)(HWND, UINT, UINT_PTR, DWORD));
    BOOL KillTimer(UINT_PTR id);

    BOOL IsIconic() const;
    // The window's system menu; `revert` true restores the standard one and gives null.
    CMenu* GetSystemMenu(BOOL revert);
    void GetClientRect(RECT* rect) const;

    HWND GetSafeHwnd() const { return m_hWnd; }

    HWND m_hWnd = nullptr;

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default processing of the message being handled.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    CString m_text;
    CMenu m_systemMenu = CMenu::MakeSystemMenu();

private:
    struct CurrentMessage {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    } m_current;
};

// Shows the message of an exception that escaped a handler in a stop box.
void AfxReportException(const class CException& error);
