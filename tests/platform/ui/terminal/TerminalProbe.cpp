// A program for the terminal backend's tests: a main dialog whose first line counts its timer
// ticks and whose second line has umlauts, with two commands added to its system menu (a box
// and an owned dialog), under the backend CreateTerminalBackend picks. Every event it sees
// goes as one line into the log file.
// Usage: tui_probe MODE LOG, MODE one of
//   plain    just the dialog;
//   stacked  at the third tick an owned dialog opens, which at its third tick opens a box;
//   throw    at the fifth tick a std::runtime_error escapes every loop (exit status 3);
//   abort    at the fifth tick the program aborts;
//   watch    a watch on a pipe of its own; at the third tick a box opens, in whose loop the
//            probe writes to the pipe and then sets the watch's deadline; each call of the
//            watch is logged at the next tick ("watch POLLIN in box", "watch deadline in box");
//   status   status lines: "status 1" at the second tick, "status 2" at the fourth, and
//            "closing" as the dialog is cancelled, which no screen shows before it is left.

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxMsgBox.h"
#include "platform/afx/AfxResource.h"
#include "platform/afx/WatchList.h"
#include "platform/ui/terminal/TerminalBackend.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr UINT PROBE_MAIN = 920;
constexpr UINT PROBE_OWNED = 921;
constexpr int IDC_TICKS = 1000;
constexpr int IDC_UMLAUTS = 1001;
constexpr UINT IDM_BOX = 0x0020;
constexpr UINT IDM_OWNED = 0x0030;

const CDialogItem MAIN_ITEMS[] = {
    {CDialogItem::STATIC_TEXT, IDC_TICKS, "Ticks: 0", 7, 7, 142, 8, 0},
    {CDialogItem::STATIC_TEXT, IDC_UMLAUTS, "Z\xc3\xa4hler f\xc3\xbcr Einwahlverkehr", 7, 19, 142, 8, 0},
};
const CDialogItem OWNED_ITEMS[] = {
    {CDialogItem::STATIC_TEXT, -1, "Innen", 7, 7, 100, 8, 0},
    {CDialogItem::DEFAULT_BUTTON, IDOK, "OK", 7, 20, 50, 14, 0},
};

FILE* g_log = nullptr;
std::string g_mode;
// The ticks line outlives the dialog: after an exception left DoModal, the dialog's destructor
// still unbinds its controls.
CStatic g_ticksText;

// The watch of mode "watch": its callback only records what came (and empties the pipe).
int g_pipe[2] = {-1, -1};
UINT_PTR g_watch = 0;
bool g_boxOpen = false;
std::vector<std::string> g_watchCalls;
std::size_t g_watchLogged = 0;

void StartWatch() {
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_watch =
        GetWindowBackend().AddWatch(g_pipe[0], POLLIN, IWindowBackend::WATCH_NO_DEADLINE, [](short revents) {
            g_watchCalls.push_back(std::string(revents == 0 ? "watch deadline" : "watch POLLIN") +
                                   (g_boxOpen ? " in box" : ""));
            char byte;
            while (read(g_pipe[0], &byte, 1) == 1) {
            }
        });
}

void Log(const std::string& line) {
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

class COwnedDlg : public CDialog {
public:
    explicit COwnedDlg(CWnd* parent) : CDialog(PROBE_OWNED, parent) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (g_mode == "stacked")
            SetTimer(2, 100, nullptr);
        return TRUE;
    }
    void OnCancel() override {
        Log("owned cancel");
        CDialog::OnCancel();
    }
    afx_msg void OnTimer(UINT_PTR) {
        if (++m_ticks == 3) {
            AfxMessageBox("Box \xc3\xbc"
                          "ber dem Unterdialog");
            Log("box closed");
        }
    }
    DECLARE_MESSAGE_MAP()

private:
    int m_ticks = 0;
};

BEGIN_MESSAGE_MAP(COwnedDlg, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

class CProbeDlg : public CDialog {
public:
    CProbeDlg() : CDialog(PROBE_MAIN) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_TICKS, g_ticksText); }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (CMenu* menu = GetSystemMenu(FALSE)) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, IDM_BOX, "&Box zeigen");
            menu->AppendMenu(MF_STRING, IDM_OWNED, "&Unterdialog...");
        }
        SetTimer(1, 100, nullptr);
        if (g_mode == "watch")
            StartWatch();
        return TRUE;
    }
    afx_msg void OnTimer(UINT_PTR) {
        ++m_ticks;
        if (g_mode == "watch")
            WatchTick();
        g_ticksText.SetWindowText(("Ticks: " + std::to_string(m_ticks)).c_str());
        if (m_ticks == 3 && g_mode == "stacked")
            RunOwned();
        if (m_ticks == 5 && g_mode == "throw")
            throw std::runtime_error("probe failure");
        if (m_ticks == 5 && g_mode == "abort")
            std::abort();
        if ((m_ticks == 2 || m_ticks == 4) && g_mode == "status") {
            AfxStatusLine(("status " + std::to_string(m_ticks / 2)).c_str());
            Log("status " + std::to_string(m_ticks / 2));
        }
    }
    void OnCancel() override {
        if (g_mode == "status")
            AfxStatusLine("closing");
        CDialog::OnCancel();
    }
    afx_msg void OnSysCommand(UINT id, LPARAM) {
        char text[32];
        std::snprintf(text, sizeof text, "syscommand %#x", id);
        Log(text);
        if (id == IDM_BOX) {
            AfxMessageBox("Hallo\nZweite Zeile", MB_ICONINFORMATION);
            Log("box closed");
        } else if (id == IDM_OWNED) {
            RunOwned();
        } else {
            Default();
        }
    }
    DECLARE_MESSAGE_MAP()

private:
    void WatchTick() {
        for (; g_watchLogged < g_watchCalls.size(); ++g_watchLogged) {
            Log(g_watchCalls[g_watchLogged]);
            if (g_watchLogged == 0)
                GetWindowBackend().UpdateWatch(g_watch, POLLIN, CWatchList::Now() + 100000);
        }
        if (m_ticks == 3) {
            g_boxOpen = true;
            AfxMessageBox("Watch");
            g_boxOpen = false;
            Log("box closed");
        } else if (m_ticks == 5) {
            [[maybe_unused]] const ssize_t written = write(g_pipe[1], "x", 1);
        }
    }
    void RunOwned() {
        COwnedDlg owned(this);
        Log("owned " + std::to_string(owned.DoModal()));
    }

    int m_ticks = 0;
};

BEGIN_MESSAGE_MAP(CProbeDlg, CDialog)
ON_WM_TIMER()
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    g_mode = argv[1];
    g_log = std::fopen(argv[2], "a");
    if (g_log == nullptr)
        return 2;
    std::setlocale(LC_CTYPE, "");
    AfxSetAppName("probe");
    AfxRegisterDialogTemplate({PROBE_MAIN, "Probe", 0, 0, 156, 34, 0, 0, "MS Shell Dlg", 8, MAIN_ITEMS, 2});
    AfxRegisterDialogTemplate(
        {PROBE_OWNED, "Unterdialog", 0, 0, 120, 40, 0, 0, "MS Shell Dlg", 8, OWNED_ITEMS, 2});
    Log("pid " + std::to_string(getpid()));

    std::unique_ptr<IWindowBackend> backend = CreateTerminalBackend();
    SetWindowBackend(backend.get());
    int status = 0;
    {
        CProbeDlg dialog;
        AfxSetMainWnd(&dialog);
        try {
            Log("result " + std::to_string(dialog.DoModal()));
        } catch (const std::exception& error) {
            Log(std::string("caught ") + error.what());
            status = 3;
        }
        AfxSetMainWnd(nullptr);
    }
    SetWindowBackend(nullptr);
    return status;
}
