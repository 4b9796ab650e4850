/*
 * Builds the dialog templates and the three-size icon that the FLTK backend tests open, and
 * implements CTestDialog. Tests hand work to the dialog's thread with Post or Call. The 50 ms TICK
 * timer, started in OnInitDialog, drains that queue under `m_mutex`, including while a nested loop
 * is running. OK, cancel and system commands are appended to the event log, paints are counted by
 * whether a device context came with them, and Events returns a copy of the log.
 */
#include "tests/platform/ui/fltk/TestDialog.h"

#include "platform/afx/AfxGdi.h"
#include "platform/afx/AfxResource.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

namespace darvik::test {

namespace {

// Kept distinct from IDC_LINE, which is 1000.
constexpr int IDC_ICON = 1001;
constexpr UINT TEST_ICON = 950;

// Positions and sizes are in dialog units of the template's font.
const CDialogItem ITEMS[] = {
    {CDialogItem::ICON, IDC_ICON, nullptr, 7, 7, 20, 20, 0, TEST_ICON},
    {CDialogItem::STATIC_TEXT, IDC_LINE, "1,5 MB", 34, 10, 80, 8, 0},
    {CDialogItem::DEFAULT_BUTTON, IDOK, "OK", 123, 31, 50, 14, 0},
};
const CDialogItem NESTED_ITEMS[] = {
    {CDialogItem::STATIC_TEXT, IDC_LINE, "Version 1.0", 7, 7, 80, 8, 0},
    {CDialogItem::DEFAULT_BUTTON, IDOK, "OK", 63, 21, 50, 14, 0},
};

// A square of one colour, RGBA.
std::vector<unsigned char> Solid(int size, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> pixels;
    // Four bytes per pixel, so size 48 gives 48 × 48 × 4 = 9216 bytes.
    for (int i = 0; i < size * size; ++i)
        pixels.insert(pixels.end(), {r, g, b, 0xFF});
    return pixels;
}

} // namespace

// The literal is split after the hex escapes because otherwise the letters "be" would be read as
// further hex digits of the last escape.
const std::string TITLE = "Info \xc3\xbc"
                          "ber Darvik";
const std::string NESTED_TITLE = "Verschachtelt";
const CDialogTemplate TEMPLATE = {TEST_DIALOG,
                                  "Info \xc3\xbc"
                                  "ber Darvik",
                                  0,
                                  0,
                                  180,
                                  52,
                                  0,
                                  0,
                                  "MS Shell Dlg",
                                  8,
                                  ITEMS,
                                  3};
const CDialogTemplate NESTED_TEMPLATE = {
    NESTED_DIALOG, "Verschachtelt", 0, 0, 120, 42, 0, 0, "MS Shell Dlg", 8, NESTED_ITEMS, 2};

HICON TestIcon() {
    // These function-level statics are initialised once and kept alive, so the pointers in
    // `images` stay valid after the icon is registered.
    static const auto big = Solid(48, 0xC0, 0x10, 0x20);
    static const auto medium = Solid(32, 0x10, 0xC0, 0x20);
    static const auto small = Solid(16, 0x10, 0x20, 0xC0);
    static const CIconImage images[] = {{48, big.data()}, {32, medium.data()}, {16, small.data()}};
    // Registration runs only on the first call; every later call just loads the icon again.
    static const bool registered = [] {
        AfxRegisterIcon({TEST_ICON, images, 3});
        return true;
    }();
    (void)registered;
    return AfxLoadIcon(TEST_ICON);
}

std::string Hex(UINT value) {
    char text[16];
    // Uppercase hex with no prefix: 0xF060 gives "F060", and 16 chars is more than enough for 8
    // digits plus the terminator.
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
ON_WM_TIMER()
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
END_MESSAGE_MAP()

void CTestDialog::Post(std::function<void()> action) {
    std::lock_guard lock(m_mutex);
    m_actions.push_back(std::move(action));
}

bool CTestDialog::Call(const std::function<void()>& action) {
    // The promise is shared with the posted lambda, so an action that runs after Call has timed
    // out can still set its value.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    Post([action, done] {
        action();
        done->set_value();
    });
    // Returns false after 20 seconds, but the action stays queued and may still run later.
    return ran.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

void CTestDialog::Log(const std::string& entry) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(entry);
}

std::vector<std::string> CTestDialog::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

void CTestDialog::DoDataExchange(CDataExchange* pDX) {
    // Attaches `line` to the IDC_LINE control that the template creates.
    DDX_Control(pDX, IDC_LINE, line);
}

BOOL CTestDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    CMenu* menu = GetSystemMenu(FALSE);
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, IDM_TEST,
                     "&Info \xc3\xbc"
                     "ber Test...");
    // The same multi-size icon is set for both the big and the small slot.
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(TestIcon()));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(TestIcon()));
    // Returning TRUE lets the dialog set the default focus.
    SetTimer(TICK, 50, nullptr);
    return TRUE;
}

void CTestDialog::OnOK() {
    Log("ok");
    CDialog::OnOK();
}

void CTestDialog::OnCancel() {
    Log("cancel");
    CDialog::OnCancel();
}

void CTestDialog::OnTimer(UINT_PTR id) {
    // The ternary picks which atomic counter to increment, so ticks from any other timer id are
    // kept separate.
    ++(id == TICK ? ticks : otherTicks);
    // One action at a time: an action may run a nested loop, whose ticks then run the rest.
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard lock(m_mutex);
            if (m_actions.empty())
                return;
            // The action is taken out under the lock but run outside it, so it can call Post or
            // Log without deadlocking on the non-recursive mutex.
            action = std::move(m_actions.front());
            m_actions.pop_front();
        }
        action();
    }
}

void CTestDialog::OnSysCommand(UINT id, LPARAM) {
    Log("syscommand " + Hex(id));
    // Default() hands the command on to the default handling. When this is false, the command is
    // only logged.
    if (passSysCommands)
        Default();
}

void CTestDialog::OnPaint() {
    CPaintDC dc(this);
    // `&&` skips DrawIcon when there is no device context, and a failed DrawIcon also counts as a
    // paint without context.
    ++(dc.m_hDC != nullptr && dc.DrawIcon(0, 0, TestIcon()) ? paintsWithContext : paintsWithoutContext);
}

} // namespace darvik::test
