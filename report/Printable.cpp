/*
 * Copies the text and turns each byte below 0x20, and 0x7f, into "?".
 */
#include "report/Printable.h"

std::string Printable(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return shown;
}
