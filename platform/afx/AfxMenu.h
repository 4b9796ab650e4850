#pragma once
// Menus: a list of items, each a command with its text or a separator. The window layer keeps
// each window's system menu and shows it itself.

#include "platform/afx/AfxString.h"
#include "platform/afx/WinTypes.h"

#include <vector>

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

class CMenu {
public:
    struct Item {
        UINT flags;
        UINT_PTR id;
        CString text; // "&" marks the access key
    };

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr);
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    const std::vector<Item>& Items() const { return m_items; }

    // The standard entries of a dialog's system menu.
    static CMenu MakeSystemMenu();

private:
    std::vector<Item> m_items;
};
