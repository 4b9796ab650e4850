#pragma once
// Outside text (a directory, a word of the command line) as darvik-report shows it.

#include <string>

// `text` with every control character shown as "?", so no name can steer the terminal.
std::string Printable(const std::string& text);
