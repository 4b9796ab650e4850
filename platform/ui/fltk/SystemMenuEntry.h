#pragma once
// The system menu of a window, shown by the backend itself as a popup: window managers offer
// no way to add entries to theirs.

#include "platform/afx/AfxMenu.h"

#include <string>
#include <vector>

// One entry of the popup: its label ("&" marks the access key), the accelerator the menu
// shows after a tab ("Alt+F4"), the command it sends, and whether a divider follows it.
struct CSystemMenuEntry {
    std::string label;
    std::string accelerator;
    UINT_PTR id;
    bool dividerAfter;
};

// The entries of `menu`: separators become dividers under the entry before them; leading,
// trailing and repeated separators are dropped.
std::vector<CSystemMenuEntry> SystemMenuEntries(const CMenu& menu);

// Pops the entries up with the top left corner at (x, y) of the window the current event came
// to, in the dialog font of `fontSize` pixels, and waits for a choice: its id, or 0 when the
// menu was dismissed.
UINT_PTR PopupSystemMenu(const std::vector<CSystemMenuEntry>& entries, int x, int y, int fontSize);
// Dismisses a popup that is open, as Escape would.
void CancelSystemMenu();
