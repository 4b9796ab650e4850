#pragma once
// Text for the character cells of a terminal: the program's UTF-8 strings as wide characters
// of the current locale, their width in cells, menu labels with their access key, and box
// texts cut into lines that fit.

#include "platform/afx/AfxString.h"

#include <string>
#include <vector>

// `text` as wide characters; a byte the locale cannot decode, or a character the terminal
// cannot show, becomes '?'.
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
