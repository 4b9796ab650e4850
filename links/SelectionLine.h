#pragma once
// The line on standard error that says what is counted: the links the selection takes now
// and the words that match no link yet, so that a typo shows at once.

#include "links/LinkSelection.h"

#include <cstdio>
#include <string>
#include <vector>

// "counting: ppp0, wwan0; no link yet for: meterd", the links in name order; "counting: no
// link" while none is selected.
std::string FormatSelectionLine(const CLinkSelection& selection, const std::vector<SLinkFacts>& links);

// Writes the line, after the program's name, only when it differs from the one written last.
class CSelectionLine {
public:
    explicit CSelectionLine(std::FILE* out = stderr) : m_out(out) {}

    // True when `line` was written.
    bool Report(const std::string& line);

private:
    std::FILE* m_out;
    std::string m_last;
    bool m_written = false;
};
