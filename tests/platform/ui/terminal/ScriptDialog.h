#pragma once
// A dialog for backend tests whose behaviour each test writes: what it does as it starts, on
// each timer and on each system command. It keeps a shared log of what reached it.

#include "platform/afx/AfxDialog.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace darvik::test {

// Templates with one text line (and an OK button for the owned one).
constexpr UINT SCRIPT_MAIN = 910;
constexpr UINT SCRIPT_OWNED = 911;
void RegisterScriptTemplates();

class CScriptDialog : public CDialog {
public:
    CScriptDialog(UINT templateId, std::string name, std::vector<std::string>& log, CWnd* parent = nullptr);

    std::function<void(CScriptDialog&)> onInit;
    std::function<void(CScriptDialog&, UINT_PTR)> onTimer;
    // Returns true when it handled the command, which then gets no default processing.
    std::function<bool(CScriptDialog&, UINT)> onSysCommand;

    // Timer ticks by id.
    std::map<UINT_PTR, int> ticks;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

} // namespace darvik::test
