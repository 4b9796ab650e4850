/*
 * Builds menus as plain item lists. A separator stores id 0 and empty text, whatever id and text
 * it was given.
 */
#include "platform/afx/AfxMenu.h"

#include "platform/afx/AfxMsg.h"

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
    m_items.push_back({flags, (flags & MF_SEPARATOR) ? 0 : id, (flags & MF_SEPARATOR) ? "" : text});
    return TRUE;
}

CMenu CMenu::MakeSystemMenu() {
    CMenu menu;
    menu.AppendMenu(MF_STRING, SC_MINIMIZE, "Minimieren");
    menu.AppendMenu(MF_STRING, SC_CLOSE,
                    "Schlie\xc3\x9f"
                    "en\tAlt+F4");
    return menu;
}
