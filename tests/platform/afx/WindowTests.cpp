/*
 * Tests message-map dispatch and modal dialogs against CHeadlessBackend, which records message
 * boxes, shown windows, timers and window texts, and runs test code inside the modal loop.
 * CTestDialog maps WM_TIMER and WM_PAINT, binds control 1000 to its CStatic through DDX_Control,
 * and starts timer 1 in OnInitDialog. TEST_TEMPLATE, registered under id 900, supplies the
 * dialog's window and its one control.
 */
#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxFile.h"
#include "platform/afx/AfxResource.h"
#include "platform/ui/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The single item's id 1000 is the one DoDataExchange binds to text.
const CDialogItem TEST_ITEMS[] = {
    {CDialogItem::STATIC_TEXT, 1000, "placeholder", 7, 7, 142, 8, 0},
};
// Id 900 matches the id CTestDialog passes to CDialog, and "Test" is the title the modal loop
// checks.
const CDialogTemplate TEST_TEMPLATE = {900, "Test", 0, 0, 156, 34, 0, 0, "MS Shell Dlg", 8, TEST_ITEMS, 1};

class CTestDialog : public CDialog {
public:
    CTestDialog() : CDialog(900) {}
    std::vector<UINT_PTR> timers;
    int painted = 0;
    bool throwOnTimer = false;
    CStatic text;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1000, text); }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Timer 1 at 500 is exactly what TimersOf must report inside the modal loop.
        SetTimer(1, 500, nullptr);
        return TRUE;
    }
    // The exception thrown here must be caught by dispatch and reported with its file name.
    afx_msg void OnTimer(UINT_PTR id) {
        timers.push_back(id);
        if (throwOnTimer)
            throw CFileException(CFileException::diskFull, 28, "darvik.2011-01-14.txt");
    }
    afx_msg void OnPaint() { ++painted; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
ON_WM_TIMER()
ON_WM_PAINT()
END_MESSAGE_MAP()

} // namespace

TEST(MessageMap, DispatchesMappedMessagesAndDefaultsTheRest) {
    // The backend is declared before the dialog, so the dialog is destroyed first.
    CHeadlessBackend backend;
    CTestDialog dialog;
    dialog.SendMessage(WM_TIMER, 7, 0);
    dialog.SendMessage(WM_PAINT);
    EXPECT_EQ(dialog.timers, std::vector<UINT_PTR>{7});
    EXPECT_EQ(dialog.painted, 1);
    // WM_QUERYDRAGICON has no map entry, so its default processing returns 0.
    EXPECT_EQ(dialog.SendMessage(WM_QUERYDRAGICON), 0) << "unmapped: the default processing";
}

TEST(MessageMap, ExceptionFromAHandlerGoesToAStopBoxAndDispatchGoesOn) {
    CHeadlessBackend backend;
    CTestDialog dialog;
    dialog.throwOnTimer = true;
    // The thrown CFileException stops this dispatch but becomes one message box with the stop icon
    // whose text holds the file name.
    dialog.SendMessage(WM_TIMER, 1, 0);
    ASSERT_EQ(backend.Boxes().size(), 1u);
    EXPECT_EQ(backend.Boxes()[0].type & MB_ICONMASK, MB_ICONSTOP);
    EXPECT_NE(backend.Boxes()[0].text.Find("darvik.2011-01-14.txt"), -1);
    dialog.throwOnTimer = false;
    // Dispatch still works after the exception: timer 2 is recorded and no new box appears.
    dialog.SendMessage(WM_TIMER, 2, 0);
    EXPECT_EQ(dialog.timers, (std::vector<UINT_PTR>{1, 2}));
    EXPECT_EQ(backend.Boxes().size(), 1u);
}

TEST(CDialog, DoModalRunsInitBindsControlsAndEndsWithTheCommand) {
    AfxRegisterDialogTemplate(TEST_TEMPLATE);
    CHeadlessBackend backend;
    struct Row {
        UINT command;
        INT_PTR result;
    } rows[] = {{IDOK, IDOK}, {IDCANCEL, IDCANCEL}, {0, IDCANCEL}};
    for (const Row& row : rows) {
        CTestDialog dialog;
        // The callback runs inside DoModal's loop with the dialog's window. The row with command 0
        // sends no command and shows that such a loop ends with IDCANCEL.
        backend.OnNextModalLoop([&](HWND window) {
            EXPECT_TRUE(backend.IsShown(window));
            EXPECT_EQ(backend.TimersOf(window), (std::map<UINT_PTR, UINT>{{1, 500}}));
            EXPECT_STREQ(*backend.TextOf(window), "Test");
            EXPECT_STREQ(dialog.text.GetText(), "") << "bound: the control's own text is the template's";
            dialog.text.SetWindowText("live");
            EXPECT_STREQ(*backend.TextOf(dialog.text.m_hWnd), "live");
            // Firing the timers delivers timer 1 once, which the check after DoModal expects in
            // dialog.timers.
            backend.FireTimers(window);
            if (row.command != 0)
                backend.Command(window, row.command);
        });
        EXPECT_EQ(dialog.DoModal(), row.result) << row.command;
        EXPECT_EQ(dialog.timers, std::vector<UINT_PTR>{1});
        // After DoModal both the dialog and its bound control are detached from their windows.
        EXPECT_EQ(dialog.m_hWnd, nullptr);
        EXPECT_EQ(dialog.text.m_hWnd, nullptr);
    }
    CDialog missing(12345);
    // No template is registered for 12345, so DoModal fails with -1.
    EXPECT_EQ(missing.DoModal(), -1);
}
