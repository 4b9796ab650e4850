#pragma once
// The status line that says what is counted: the links the selection takes now and the words
// that match no link yet, so that a typo shows at once. Names are shown printable.

#include "links/LinkSelection.h"

#include <cstdio>
#include <string>
#include <vector>

// "counting: ppp0, wwan0; no link yet for: meterd", the links in name order; "counting: no
// link" while none is selected.
std::string FormatSelectionLine(const CLinkSelection& selection, const std::vector<SLinkFacts>& links);

// Shows the line, after the program's name, only when it differs from the one shown last.
class CSelectionLine {
public:
    // As the program's status line (standard error without a screen).
    CSelectionLine() = default;
    // On `out`, a line each.
    explicit CSelectionLine(std::FILE* out) : m_out(out) {}

    // True when `line` was written.
    bool Report(const std::string& line);

private:
    std::FILE* m_out = nullptr;
    std::string m_last;
    bool m_written = false;
};
