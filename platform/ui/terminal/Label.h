#pragma once
// Text for the character cells of a terminal: the program's UTF-8 strings as wide characters
// the current locale can show, their width in cells, menu labels with their access key, and
// box texts cut into lines that fit.

#include "platform/afx/AfxString.h"

#include <string>
#include <vector>

// The UTF-8 `text` as wide characters, whatever the locale. A character the locale cannot show
// (as in LANG=C) is spelt in plain letters where it has a usual spelling (ue for ü, - for
// the dash), else it becomes '?', as does a byte that begins no UTF-8 character.
std::wstring Widen(const CString& text);
// The cells `text` takes.
int Cells(const std::wstring& text);
// The longest start of `text` that fits in `cells`.
std::wstring Clip(const std::wstring& text, int cells);

// A menu or button label: "&" marks the next character as the access key ("&&" is one "&");
// from a tab on comes the shortcut, which a terminal does not have.
struct CLabel {
    std::wstring text;
    int key = -1; // index of the access key in `text`, -1 for none
};
CLabel ParseLabel(const CString& text);
// Whether `typed` is the label's access key, in either case.
bool IsAccessKey(const CLabel& label, wchar_t typed);

// The lines of `text` (split at line breaks, a CR before one dropped), each cut into pieces
// of at most `cells`, at a space where there is one.
std::vector<std::wstring> WrapLines(const std::wstring& text, int cells);
