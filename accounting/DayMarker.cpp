/*
 * Writes and reads a day file's connection marker and finds the newest one on disk. A marker is
 * five whitespace-separated fields that are validated one by one. FindNewestDayMarker lists the
 * day files, sorts them newest first and returns the first whose third line parses. A file that
 * cannot be opened, or has no valid marker, is passed over.
 */
#include "accounting/DayMarker.h"

#include "accounting/DayFileFormat.h"
#include "platform/afx/AfxFile.h"
#include "platform/afx/AfxFileFind.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* KEYWORD = "connection";

// A boot id is 1 to 39 characters, each a hex digit or '-'.
bool IsBootId(const std::string& id) {
    return !id.empty() && id.size() < 40 && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == '-';
    });
}

// At most 16 digits keeps strtoull far from overflow, and the 2^53 limit keeps the value exact as
// a double.
bool IsCount(const std::string& text, double& count) {
    if (text.empty() || text.size() > 16 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return false;
    const std::uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > (std::uint64_t{1} << 53))
        return false;
    count = static_cast<double>(value);
    return true;
}

} // namespace

CString FormatDayMarker(const CDayMarker& marker) {
    CString line;
    line.Format("%s %s %d %.0f %.0f\n", KEYWORD, marker.bootId.GetString(), marker.ifindex, marker.received,
                marker.sent);
    return line;
}

bool ParseDayMarker(const CString& line, CDayMarker& marker) {
    std::istringstream in(line.Str());
    std::string keyword, bootId, ifindex, received, sent, rest;
    // Exactly five tokens: a sixth one, or a first word other than the keyword, rejects the line.
    if (!(in >> keyword >> bootId >> ifindex >> received >> sent) || (in >> rest) || keyword != KEYWORD)
        return false;
    double index = 0;
    CDayMarker parsed;
    // The ifindex must lie between 1 and INT_MAX, so the cast below cannot overflow.
    if (!IsBootId(bootId) || !IsCount(ifindex, index) || index < 1 || index > 2147483647.0 ||
        !IsCount(received, parsed.received) || !IsCount(sent, parsed.sent))
        return false;
    parsed.bootId = bootId.c_str();
    parsed.ifindex = static_cast<int>(index);
    // The marker is assigned only here, so a failed parse leaves the caller's marker as it was.
    marker = parsed;
    return true;
}

bool FindNewestDayMarker(CDayMarker& marker) {
    std::vector<CString> names;
    CFileFind finder;
    if (finder.FindFile("darvik.*.txt"))
        while (finder.FindNextFile())
            if (IsDayFileName(finder.GetFileName()))
                names.push_back(finder.GetFileName());
    // The date in the name sorts as text: newest first.
    std::sort(names.begin(), names.end(),
              [](const CString& a, const CString& b) { return a.Compare(b) > 0; });
    for (const CString& name : names) {
        CStdioFile file;
        // shareDenyNone lets the file be read while the running program holds it open for writing.
        if (!file.Open(name, CFile::modeRead | CFile::shareDenyNone | CFile::typeText))
            continue;
        CString line;
        // The marker is the third line, after the received and sent counts.
        if (file.ReadString(line) && file.ReadString(line) && file.ReadString(line) &&
            ParseDayMarker(line, marker))
            return true;
    }
    return false;
}
