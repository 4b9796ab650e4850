#include "platform/ui/terminal/Label.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

std::wstring Widen(const CString& text) {
    std::wstring wide;
    std::mbstate_t state{};
    const char* p = text.GetString();
    std::size_t left = static_cast<std::size_t>(text.GetLength());
    while (left > 0) {
        wchar_t ch = 0;
        const std::size_t used = std::mbrtowc(&ch, p, left, &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            wide += L'?';
            state = std::mbstate_t{};
            ++p;
            --left;
            continue;
        }
        const std::size_t step = used == 0 ? 1 : used; // an embedded NUL
        if (ch == L'\n' || ch == L'\t' || (ch != 0 && ::wcwidth(ch) >= 0))
            wide += ch;
        else
            wide += L'?';
        p += step;
        left -= step;
    }
    return wide;
}

namespace {

int CellsOf(wchar_t ch) {
    const int width = ::wcwidth(ch);
    return width < 0 ? 1 : width;
}

} // namespace

int Cells(const std::wstring& text) {
    int cells = 0;
    for (wchar_t ch : text)
        cells += CellsOf(ch);
    return cells;
}

std::wstring Clip(const std::wstring& text, int cells) {
    int used = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        const int width = CellsOf(text[end]);
        if (used + width > cells)
            break;
        used += width;
    }
    return text.substr(0, end);
}

CLabel ParseLabel(const CString& text) {
    const std::wstring wide = Widen(text);
    CLabel label;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t ch = wide[i];
        if (ch == L'\t')
            break;
        if (ch == L'&' && i + 1 < wide.size()) {
            ++i;
            if (wide[i] != L'&' && label.key < 0)
                label.key = static_cast<int>(label.text.size());
        }
        label.text += wide[i];
    }
    return label;
}

bool IsAccessKey(const CLabel& label, wchar_t typed) {
    return label.key >= 0 &&
           std::towlower(static_cast<wint_t>(label.text[static_cast<std::size_t>(label.key)])) ==
               std::towlower(static_cast<wint_t>(typed));
}

std::vector<std::wstring> WrapLines(const std::wstring& text, int cells) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        do {
            std::wstring piece = Clip(line, std::max(cells, 1));
            if (piece.empty())
                piece = line.substr(0, 1); // a character wider than the whole line
            if (piece.size() < line.size() && line[piece.size()] != L' ') {
                const std::size_t space = piece.rfind(L' ');
                if (space != std::wstring::npos && space > 0)
                    piece.resize(space);
            }
            line.erase(0, piece.size());
            if (!line.empty() && line.front() == L' ')
                line.erase(0, 1);
            lines.push_back(piece);
        } while (!line.empty());
        if (end == std::wstring::npos)
            return lines;
        start = end + 1;
    }
}
