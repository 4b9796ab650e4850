/*
 * Turns the program's UTF-8 strings into wide characters the locale can show, and measures them in
 * terminal cells. Widen decodes each character with DecodeUtf8, then keeps it, spells it plainly
 * through PlainSpelling, or puts '?'. Cells and Clip measure the result with wcwidth, counting
 * unprintable characters as one cell. ParseLabel strips the access-key marks from menu and button
 * texts, IsAccessKey matches typed keys against them, and WrapLines cuts box text into lines with
 * Clip.
 */
#include "platform/ui/terminal/Label.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string_view>

namespace {

// The character of the UTF-8 `text` at `at` and the bytes it takes; 0 bytes where no character
// begins there (a stray or cut sequence, an overlong form, a surrogate).
struct CDecoded {
    char32_t ch = 0;
    std::size_t bytes = 0;
};
// Requires at < text.size(). The lead byte gives the length: for C3 A9, 0xC3 >> 5 is 6, so 2
// bytes; 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9. C0 80 decodes to 0, below the two-byte
// minimum of 0x80, so it is rejected as overlong.
CDecoded DecodeUtf8(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t bytes = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
    if (bytes == 0 || at + bytes > text.size())
        return {};
    char32_t ch = bytes == 1 ? lead : lead & (0x7Fu >> bytes);
    for (std::size_t k = 1; k < bytes; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return {};
        ch = (ch << 6) | (next & 0x3Fu);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ch < smallest[bytes] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        return {};
    return {ch, bytes};
}

// How the program's own texts spell a character in plain letters where the locale cannot show
// it (umlauts as a German typewriter writes them, typographic punctuation as ASCII); null where
// there is no such spelling.
const wchar_t* PlainSpelling(wchar_t ch) {
    static constexpr struct {
        wchar_t ch;
        const wchar_t* plain;
    } spellings[] = {
        {L'\u00c4', L"Ae"},  {L'\u00d6', L"Oe"}, {L'\u00dc', L"Ue"}, {L'\u00e4', L"ae"}, {L'\u00f6', L"oe"},
        {L'\u00fc', L"ue"},  {L'\u00df', L"ss"}, {L'\u00a0', L" "},  {L'\u2013', L"-"},  {L'\u2014', L"-"},
        {L'\u2026', L"..."}, {L'\u201e', L"\""}, {L'\u201c', L"\""}, {L'\u201d', L"\""}, {L'\u201a', L"'"},
        {L'\u2018', L"'"},   {L'\u2019', L"'"},
    };
    for (const auto& spelling : spellings)
        if (spelling.ch == ch)
            return spelling.plain;
    return nullptr;
}

} // namespace

std::wstring Widen(const CString& text) {
    const std::string_view bytes(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    std::wstring wide;
    for (std::size_t at = 0; at < bytes.size();) {
        const CDecoded decoded = DecodeUtf8(bytes, at);
        // A byte that begins no character becomes one '?', and decoding resumes at the next byte,
        // so a cut three-byte sequence gives one '?' per byte.
        if (decoded.bytes == 0) {
            wide += L'?';
            ++at;
            continue;
        }
        at += decoded.bytes;
        // Whether the locale shows the character decides, as it does for the chart's blocks.
        const auto ch = static_cast<wchar_t>(decoded.ch);
        // wcwidth reports -1 for line feed and tab, so they are kept explicitly. NUL is excluded
        // even though its width is 0.
        if (ch == L'\n' || ch == L'\t' || (ch != 0 && ::wcwidth(ch) >= 0))
            wide += ch;
        else if (const wchar_t* plain = PlainSpelling(ch))
            wide += plain;
        else
            wide += L'?';
    }
    return wide;
}

namespace {

// A character wcwidth rejects counts as one cell, never as -1.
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

// Stops at the first character that would overflow, so a two-cell character with one cell left is
// dropped. A cells value of 0 or less gives an empty string.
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

// "&File" gives "File" with key 0, and "A&&B" gives "A&B" with no key. A trailing '&' stays as
// text, and only the first mark sets the key.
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
    // Case folding uses towlower, so it follows the current locale.
    return label.key >= 0 &&
           std::towlower(static_cast<wint_t>(label.text[static_cast<std::size_t>(label.key)])) ==
               std::towlower(static_cast<wint_t>(typed));
}

// For example, "abc defgh" at 6 cells: Clip gives "abc de", the next character 'f' is not a space,
// so the piece backs off to "abc". The space is then dropped, and "defgh" fits. A space at index 0
// is never a break point, so no piece comes out empty that way.
std::vector<std::wstring> WrapLines(const std::wstring& text, int cells) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        // The do-while gives an empty line one empty piece, so blank lines survive and empty text
        // yields one line.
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
