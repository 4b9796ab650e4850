#pragma once
// The dialogs the FLTK backend's tests run: a main one with an icon, a text line and an OK
// button, and a small one to nest in it. A test dialog records what reaches it and runs the
// actions a test posts on its own thread.

#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxResource.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace darvik::test {

constexpr UINT TEST_DIALOG = 910;
constexpr UINT NESTED_DIALOG = 911;
constexpr int IDC_LINE = 1000;
constexpr UINT IDM_TEST = 0x0010; // appended to the system menu
constexpr UINT_PTR TICK = 1;
constexpr UINT_PTR OTHER_TICK = 2;

extern const std::string TITLE;
extern const std::string NESTED_TITLE;
extern const CDialogTemplate TEMPLATE;        // 180 x 52 dialog units
extern const CDialogTemplate NESTED_TEMPLATE; // 120 x 42

// The icon of the test dialogs: 48 pixels of 0xC01020, 32 of 0x10C020, 16 of 0x1020C0.
HICON TestIcon();
std::string Hex(UINT value);

// Each tick of its 50 ms timer, which fires inside nested loops too, runs what was posted.
class CTestDialog : public CDialog {
public:
    explicit CTestDialog(UINT templateId = TEST_DIALOG, CWnd* parent = nullptr)
        : CDialog(templateId, parent) {}

    void Post(std::function<void()> action);
    // Posts `action` and waits until it has run; false when it did not.
    bool Call(const std::function<void()>& action);
    void Log(const std::string& entry);
    // "ok", "cancel", "syscommand F060", and what the test logged, in order.
    std::vector<std::string> Events() const;

    std::atomic<int> ticks{0};
    std::atomic<int> otherTicks{0};
    std::atomic<int> paintsWithContext{0};
    std::atomic<int> paintsWithoutContext{0};
    // false: WM_SYSCOMMAND is only recorded, not carried out.
    bool passSysCommands = true;
    CStatic line;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_actions;
    std::vector<std::string> m_events;
};

} // namespace darvik::test
