/*
 * Turns a CMenu into popup entries and shows them with Fl_Menu_Item::popup. SystemMenuEntries
 * splits each item's text at the tab into label and accelerator, and folds each separator into a
 * flag on the entry before it. PopupSystemMenu maps accelerators to FLTK shortcuts through
 * ShortcutOf, builds a terminated item array and returns the chosen id. CancelSystemMenu closes an
 * open popup by sending it an Escape key.
 */
#include "platform/ui/fltk/SystemMenuEntry.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <string_view>

namespace {

// The FLTK shortcut an accelerator text names ("Alt+F4", "Ctrl+X"), or 0 when it names none
// this menu knows.
int ShortcutOf(std::string_view text) {
    int modifiers = 0;
    // Each pass strips one "Modifier+" prefix. The plus + 1 check keeps a trailing '+' as the key,
    // so "Ctrl++" gives FL_CTRL with '+'.
    for (std::size_t plus; (plus = text.find('+')) != std::string_view::npos && plus + 1 < text.size();) {
        const std::string_view modifier = text.substr(0, plus);
        // An unknown modifier means the whole text names no shortcut.
        if (modifier == "Alt")
            modifiers |= FL_ALT;
        else if (modifier == "Ctrl" || modifier == "Strg")
            modifiers |= FL_CTRL;
        else if (modifier == "Shift" || modifier == "Umschalt")
            modifiers |= FL_SHIFT;
        else
            return 0;
        text.remove_prefix(plus + 1);
    }
    // A single ASCII character is the key, with capitals lowered: "Ctrl+X" gives FL_CTRL | 'x'.
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80)
        return modifiers | (text[0] >= 'A' && text[0] <= 'Z' ? text[0] - 'A' + 'a' : text[0]);
    if (text.size() >= 2 && text[0] == 'F') {
        // atoi reads the digits after 'F': "Alt+F4" gives FL_ALT | (FL_F + 4). "Fx" reads as 0 and
        // falls through to return 0.
        const int number = std::atoi(std::string(text.substr(1)).c_str());
        if (number >= 1 && number <= 24)
            return modifiers | (FL_F + number);
    }
    return 0;
}

} // namespace

std::vector<CSystemMenuEntry> SystemMenuEntries(const CMenu& menu) {
    std::vector<CSystemMenuEntry> entries;
    bool divider = false;
    for (const CMenu::Item& item : menu.Items()) {
        if (item.flags & MF_SEPARATOR) {
            // A separator only sets a pending divider, and only if an entry comes before it; the
            // next entry puts it on the entry before. Leading separators find no entry, repeated
            // ones set the same flag, and trailing ones are never applied.
            divider = !entries.empty();
            continue;
        }
        if (divider)
            entries.back().dividerAfter = true;
        divider = false;
        std::string text = item.text.GetString();
        std::string accelerator;
        // Text after the first tab is the accelerator: "Close\tAlt+F4" gives label "Close" and
        // accelerator "Alt+F4".
        if (const std::size_t tab = text.find('\t'); tab != std::string::npos) {
            accelerator = text.substr(tab + 1);
            text.erase(tab);
        }
        entries.push_back({text, accelerator, item.id, false});
    }
    return entries;
}

UINT_PTR PopupSystemMenu(const std::vector<CSystemMenuEntry>& entries, int x, int y, int fontSize) {
    if (entries.empty())
        return 0;
    // Items hold only char pointers into these strings. reserve prevents any reallocation, which
    // could move the strings and leave the pointers dangling.
    std::vector<std::string> labels;
    labels.reserve(entries.size());
    // One extra value-initialised item, whose null text ends the menu for FLTK.
    std::vector<Fl_Menu_Item> items(entries.size() + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CSystemMenuEntry& entry = entries[i];
        const int shortcut = ShortcutOf(entry.accelerator);
        // FLTK shows a shortcut it knows after the label; any other accelerator stays in it.
        labels.push_back(shortcut != 0 || entry.accelerator.empty()
                             ? entry.label
                             : entry.label + "   " + entry.accelerator);
        Fl_Menu_Item& item = items[i];
        item.text = labels.back().c_str();
        item.shortcut_ = shortcut;
        // The command id travels in user_data_ and comes back on the chosen item.
        item.user_data_ = reinterpret_cast<void*>(entry.id);
        item.flags = entry.dividerAfter ? FL_MENU_DIVIDER : 0;
        item.labeltype_ = FL_NORMAL_LABEL;
        item.labelfont_ = FL_HELVETICA;
        item.labelsize_ = fontSize;
        item.labelcolor_ = FL_FOREGROUND_COLOR;
    }
    // popup blocks until the user chooses or dismisses. A null result means dismissed and gives 0.
    const Fl_Menu_Item* chosen = items.front().popup(x, y);
    return chosen != nullptr ? reinterpret_cast<UINT_PTR>(chosen->user_data_) : 0;
}

void CancelSystemMenu() {
    Fl_Window* menu = Fl::grab();
    if (menu == nullptr)
        return;
    // The current event's key and modifiers are saved and restored, so code still reading this
    // event sees it unchanged.
    const int key = Fl::e_keysym;
    const int state = Fl::e_state;
    Fl::e_keysym = FL_Escape;
    Fl::e_state = 0;
    Fl::handle(FL_KEYBOARD, menu);
    Fl::e_keysym = key;
    Fl::e_state = state;
}
