/*
 * Runs a modal dialog from its resource template through the window backend and ties control
 * members to the dialog's child windows. DoModal creates the window and sends WM_INITDIALOG, where
 * OnInitDialog runs DoDataExchange and DDX_Control binds members; it then loops until EndDialog.
 * DefWindowProc turns OK, Cancel and close into OnOK or OnCancel. Each bound member is recorded so
 * Unbind can clear its handle before the window goes.
 */
#include "platform/afx/AfxDialog.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxResource.h"
#include "platform/afx/WindowBackend.h"

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    CDialog* dialog = pDX->m_pDlgWnd;
    // Binds only while the dialog has a window, and only once per member; a member already bound
    // keeps its handle.
    if (dialog->m_hWnd == nullptr || control.m_hWnd != nullptr)
        return;
    HWND item = GetWindowBackend().GetDlgItem(dialog->m_hWnd, id);
    if (item == nullptr)
        return;
    control.m_hWnd = item;
    // Text the member held before binding is pushed into the control.
    if (!control.GetText().IsEmpty())
        GetWindowBackend().SetText(item, control.GetText());
    // Recorded so that Unbind can clear this member's handle when the window is destroyed.
    if (dialog->m_boundCount < CDialog::MAX_BOUND)
        dialog->m_bound[dialog->m_boundCount++] = &control;
}

void CChartCtrl::SetChart(const CChart& chart) {
    if (m_hWnd != nullptr)
        GetWindowBackend().SetChart(m_hWnd, chart);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    if (m_hWnd != nullptr) {
        Unbind();
        GetWindowBackend().DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
}

INT_PTR CDialog::DoModal() {
    const CDialogTemplate* dialogTemplate = AfxFindDialogTemplate(m_nIDTemplate);
    if (dialogTemplate == nullptr)
        return -1;
    IWindowBackend& backend = GetWindowBackend();
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    m_hWnd = backend.CreateDialogWindow(*this, *dialogTemplate, owner);
    if (m_hWnd == nullptr)
        return -1;
    // However the loop is left, the window goes before this returns, while the members that
    // its controls are bound to still exist.
    struct CWindowGuard {
        CDialog& dialog;
        ~CWindowGuard() {
            if (dialog.m_hWnd == nullptr)
                return;
            dialog.Unbind();
            GetWindowBackend().DestroyWindow(dialog.m_hWnd);
            dialog.m_hWnd = nullptr;
        }
    } guard{*this};
    // Reset before any handler can call EndDialog. A result set during WM_INITDIALOG or in the
    // loop then wins over what RunModalLoop returns.
    m_nModalResult = -1;
    GetSystemMenu(TRUE);
    SetWindowText(dialogTemplate->caption);
    SendMessage(WM_INITDIALOG);
    backend.ShowWindow(m_hWnd);
    int result = backend.RunModalLoop(m_hWnd);
    if (m_nModalResult == -1)
        m_nModalResult = result;
    SendMessage(WM_DESTROY);
    return m_nModalResult;
}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    if (m_hWnd != nullptr)
        GetWindowBackend().EndModalLoop(m_hWnd, result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    // Only the low word carries the command id; any id other than OK and Cancel goes to the
    // application object's command routing.
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            OnOK();
        else if (LOWORD(wParam) == IDCANCEL)
            OnCancel();
        else if (AfxGetApp() != nullptr)
            AfxGetApp()->OnCmdMsg(LOWORD(wParam)); // commands such as help go to the application
        return 0;
    case WM_CLOSE:
        OnCancel();
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

void CDialog::Unbind() {
    // Clears the recorded members' handles so that none keeps pointing at a destroyed window.
    for (int i = 0; i < m_boundCount; ++i)
        m_bound[i]->m_hWnd = nullptr;
    m_boundCount = 0;
}
