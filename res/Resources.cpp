// The program's resources: the dialog templates of the main dialog, the About box and the
// history window, the string table and the application icon, registered as the program starts.

#include "res/Icon.h"
#include "res/Resource.h"
#include "res/Version.h"

#include "platform/afx/AfxGdi.h"
#include "platform/afx/AfxResource.h"

namespace {

// The style bits that the dialog templates below use.
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD SS_ICON = 0x00000003;
constexpr DWORD SS_NOPREFIX = 0x00000080;
constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Each item gives its kind, control id, text, position and size, then its style bits. The icon
// item adds the icon's resource id as well.
const CDialogItem MAIN_ITEMS[] = {
    {CDialogItem::STATIC_TEXT, IDC_TOTALS, "Statisch", 7, 7, 142, 8, WS_CHILD | WS_VISIBLE | WS_GROUP},
    {CDialogItem::STATIC_TEXT, IDC_CONNECTION, "Statisch", 7, 19, 142, 8, WS_CHILD | WS_VISIBLE | WS_GROUP},
};

const CDialogItem ABOUT_ITEMS[] = {
    {CDialogItem::ICON, -1, "", 11, 17, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON, IDR_MAINFRAME},
    {CDialogItem::STATIC_TEXT, -1, "Darvik Version 1.0", 40, 10, 119, 8,
     WS_CHILD | WS_VISIBLE | SS_NOPREFIX | WS_GROUP},
    {CDialogItem::STATIC_TEXT, -1, "Z\xc3\xa4hler f\xc3\xbcr Einwahlverkehr", 40, 25, 119, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP},
    {CDialogItem::DEFAULT_BUTTON, 1, "OK", 178, 7, 50, 16,
     WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
};

const CDialogItem HISTORY_ITEMS[] = {
    {CDialogItem::CHART, IDC_HISTORY_CHART, "", 7, 7, 386, 304, WS_CHILD | WS_VISIBLE},
    {CDialogItem::DEFAULT_BUTTON, 1,
     "Schlie\xc3\x9f"
     "en",
     336, 318, 57, 14, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
};

// The item count after each item array must match that array's length: 2 for the main dialog, 4
// for the About box, 2 for the history window.
const CDialogTemplate MAIN_DIALOG = {
    IDD_DARVIK_DIALOG, "Darvik", 0, 0, 156, 34, 0x90CA00C8, WS_EX_APPWINDOW, "MS Shell Dlg", 8, MAIN_ITEMS, 2,
};

const CDialogTemplate ABOUT_BOX = {
    IDD_ABOUTBOX,
    "Info \xc3\xbc"
    "ber Darvik",
    0,
    0,
    235,
    55,
    0x80C800C8,
    0,
    "MS Shell Dlg",
    8,
    ABOUT_ITEMS,
    4,
};

const CDialogTemplate HISTORY_WINDOW = {
    IDD_HISTORY, "Verlauf", 0, 0, 400, 340, 0x80C800C8, 0, "MS Shell Dlg", 8, HISTORY_ITEMS, 2,
};

// Its constructor does all the registering. It runs during static initialization of `g_registrar`,
// before main.
struct CRegistrar {
    CRegistrar() {
        AfxRegisterDialogTemplate(MAIN_DIALOG);
        AfxRegisterDialogTemplate(ABOUT_BOX);
        AfxRegisterDialogTemplate(HISTORY_WINDOW);
        AfxRegisterString(IDS_HISTORY, "&Verlauf...");
        AfxRegisterString(IDS_ABOUTBOX, "&Info \xc3\xbc"
                                        "ber Darvik...");
        // These are static, so the pixel buffers and the `images` table that points into them last
        // for the whole run, past this constructor.
        static const std::vector<unsigned char> large = RenderAppIcon(48);
        static const std::vector<unsigned char> medium = RenderAppIcon(32);
        static const std::vector<unsigned char> small = RenderAppIcon(16);
        static const CIconImage images[] = {{48, large.data()}, {32, medium.data()}, {16, small.data()}};
        AfxRegisterIcon({IDR_MAINFRAME, images, 3});
    }
};

const CRegistrar g_registrar;

} // namespace
