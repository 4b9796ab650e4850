/*
 * Builds and shows the line that says what is counted. FormatSelectionLine sorts the selected link
 * names and adds the selection's words that match no link. CSelectionLine::Report writes that line
 * to the status line or to a stream, and skips it when it repeats the last one written.
 */
#include "links/SelectionLine.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxMsgBox.h"
#include "text/Printable.h"

#include <algorithm>

namespace {

std::string Join(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + Printable(name);
    return text;
}

} // namespace

std::string FormatSelectionLine(const CLinkSelection& selection, const std::vector<SLinkFacts>& links) {
    std::vector<std::string> counted;
    for (const SLinkFacts& link : links) {
        if (selection.IsSelected(link))
            counted.push_back(link.name);
    }
    std::sort(counted.begin(), counted.end());
    std::string line = "counting: " + (counted.empty() ? std::string("no link") : Join(counted));
    const std::vector<std::string> unmatched = selection.Unmatched(links);
    if (!unmatched.empty())
        line += "; no link yet for: " + Join(unmatched);
    return line;
}

bool CSelectionLine::Report(const std::string& line) {
    // m_written lets the very first line through even when it equals the still empty m_last.
    if (m_written && line == m_last)
        return false;
    if (m_out == nullptr) {
        AfxStatusLine(line.c_str());
    } else {
        std::fprintf(m_out, "%s: %s\n", AfxGetAppName().GetString(), line.c_str());
        // Flushed at once so that each line shows when it is reported, even on a buffered stream.
        std::fflush(m_out);
    }
    m_last = line;
    m_written = true;
    return true;
}
