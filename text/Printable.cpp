#include "text/Printable.h"

namespace {

// The length of the well-formed UTF-8 character at `at` whose first byte is at least 0x80,
// or 0 when it is none: no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t CharacterLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf)
            return 0;
    }
    return length;
}

} // namespace

std::string Printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            shown += c < 0x20 || c == 0x7f ? '?' : text[at];
            ++at;
            continue;
        }
        const std::size_t length = CharacterLength(text, at);
        // U+0080 to U+009F are C2 80 to C2 9F.
        if (length == 0 || (c == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f)) {
            shown += '?';
            at += length == 0 ? 1 : length;
            continue;
        }
        shown.append(text, at, length);
        at += length;
    }
    return shown;
}
