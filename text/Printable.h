#pragma once
// Outside text (an interface name, a word of the profile or the command line, a directory) as
// the programs show it, on a terminal, in a window or in the journal.

#include <string>

// `text` with every control character shown as "?", so no name can steer a terminal: the
// C0 controls and DEL, the C1 controls (U+0080 to U+009F) as UTF-8 writes them, and each byte
// that is not part of a well-formed UTF-8 character, which a terminal of a single-byte code
// page could take for a C1 control. Every other character stays as it is.
std::string Printable(const std::string& text);
