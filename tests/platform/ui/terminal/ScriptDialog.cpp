/*
 * Registers the two templates that CScriptDialog tests open, and hands the dialog's start, timer
 * and system-command messages to the callbacks each test sets. Cancels and system commands are
 * appended to the shared log.
 */
#include "tests/platform/ui/terminal/ScriptDialog.h"

#include "platform/afx/AfxResource.h"

#include <cstdio>

namespace darvik::test {
namespace {

const CDialogItem MAIN_ITEMS[] = {
    {CDialogItem::STATIC_TEXT, 1000, "line", 7, 7, 142, 8, 0},
};
const CDialogItem OWNED_ITEMS[] = {
    {CDialogItem::STATIC_TEXT, 1000, "owned", 7, 7, 100, 8, 0},
    {CDialogItem::DEFAULT_BUTTON, IDOK, "OK", 7, 20, 50, 14, 0},
};

} // namespace

void RegisterScriptTemplates() {
    AfxRegisterDialogTemplate({SCRIPT_MAIN, "Script", 0, 0, 156, 34, 0, 0, "MS Shell Dlg", 8, MAIN_ITEMS, 1});
    AfxRegisterDialogTemplate(
        {SCRIPT_OWNED, "Owned", 0, 0, 120, 40, 0, 0, "MS Shell Dlg", 8, OWNED_ITEMS, 2});
}

BEGIN_MESSAGE_MAP(CScriptDialog, CDialog)
ON_WM_TIMER()
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

CScriptDialog::CScriptDialog(UINT templateId, std::string name, std::vector<std::string>& log, CWnd* parent)
    : CDialog(templateId, parent), m_name(std::move(name)), m_log(log) {}

BOOL CScriptDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    if (onInit)
        onInit(*this);
    return TRUE;
}

void CScriptDialog::OnCancel() {
    m_log.push_back(m_name + " cancel");
    CDialog::OnCancel();
}

void CScriptDialog::OnTimer(UINT_PTR id) {
    // The tick is counted before the callback runs, so on the fifth tick of timer 1 the callback
    // already sees ticks[1] == 5.
    ++ticks[id];
    if (onTimer)
        onTimer(*this, id);
}

void CScriptDialog::OnSysCommand(UINT id, LPARAM) {
    char text[16];
    std::snprintf(text, sizeof text, "%#x", id);
    // The entry is logged before the callback runs, so it appears even when the callback handles
    // the command and default processing is skipped.
    m_log.push_back(m_name + " syscommand " + text);
    if (!onSysCommand || !onSysCommand(*this, id))
        Default();
}

} // namespace darvik::test
