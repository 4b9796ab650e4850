/*
 * Writes and reads the marker and save lines of a day file, and uses them when a program restarts.
 * FormatDayMarker and FormatDaySave build the third and fourth lines, and ParseDayMarker,
 * ParseDaySave and ReadDayMarker read them back. FindNewestDayMarker picks the newest marker among
 * the period's files. MarkedShare, UnresolvedLinks, TakeJoinedShare and WithUnresolved then
 * compare that marker with a sample's connection: bytes that lie inside both a link's current
 * readings and the marked ones are reported as already counted. Each comparison first requires the
 * same boot id, and for the current form also the same namespace cookie.
 */
#include "accounting/dayfiles/DayMarker.h"

#include "accounting/dayfiles/AccountingPeriod.h"
#include "accounting/dayfiles/DayFileFormat.h"
#include "accounting/dayfiles/DayFileReader.h"
#include "accounting/dayfiles/WholeNumber.h"
#include "platform/afx/AfxFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* KEYWORD = "connection";
constexpr const char* SAVE_KEYWORD = "save";
// Keyword, boot id, cookie and the links: more than a sum can hand out is no marker.
constexpr std::size_t MAX_WORDS = 3 + 4096;

bool IsBootId(const std::string& id) {
    // A boot id is 1 to 39 characters of hex digits and dashes.
    return !id.empty() && id.size() < 40 && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == '-';
    });
}

// A count that a double holds exactly: up to 2^53.
bool IsCount(std::string_view text, double& count) {
    std::uint64_t value = 0;
    if (!ParseWholeNumber(text, std::uint64_t{1} << 53, value))
        return false;
    count = static_cast<double>(value);
    return true;
}

// "<ifindex>:<start received>:<start sent>:<received>:<sent>".
bool ParseLink(std::string_view text, PDH_LINK_INFO& link) {
    std::uint64_t fields[5];
    for (int i = 0; i < 5; ++i) {
        // The first four fields end at a colon and the fifth takes whatever remains:
        // "3:100:200:900:700" gives ifindex 3, starts 100 and 200, and readings 900 and 700.
        const std::size_t colon = i < 4 ? text.find(':') : text.size();
        // Whole 64-bit counts, as the kernel's counters are.
        if (colon == std::string_view::npos ||
            !ParseWholeNumber(text.substr(0, colon), std::numeric_limits<std::uint64_t>::max(), fields[i]))
            return false;
        text.remove_prefix(i < 4 ? colon + 1 : colon);
    }
    // The ifindex must lie from 1 to 2147483647 before it is cast to LONG.
    if (fields[0] < 1 || fields[0] > 2147483647)
        return false;
    link = {static_cast<LONG>(fields[0]), fields[1], fields[2], fields[3], fields[4]};
    return true;
}

bool ParseEarlierForm(const std::vector<std::string>& words, CDayMarker& marker) {
    int index = 0;
    // Exactly five words: keyword, boot id, an ifindex from 1 up, and two counts that a double
    // holds exactly.
    if (words.size() != 5 || !ParseWholeNumber(words[2], std::numeric_limits<int>::max(), index) ||
        index < 1 || !IsCount(words[3], marker.received) || !IsCount(words[4], marker.sent))
        return false;
    marker.earlierForm = true;
    marker.ifindex = index;
    return true;
}

// The bytes of [start, reading] that the marked save counted of [markStart, markReading].
double Overlap(std::uint64_t start, std::uint64_t reading, std::uint64_t markStart,
               std::uint64_t markReading) {
    // This run from 100 to 500 and a marked link from 50 to 300 overlap in 200 bytes; disjoint
    // ranges give 0, and the unsigned subtraction happens only when high is above low.
    const std::uint64_t low = std::max(start, markStart);
    const std::uint64_t high = std::min(reading, markReading);
    return high > low ? static_cast<double>(high - low) : 0.0;
}

} // namespace

CString FormatDayMarker(const CDayMarker& marker) {
    // A boot id "ab-12", cookie 42 and one link give "connection ab-12 42 3:0:0:900:700" and a
    // line break.
    std::string line =
        std::string(KEYWORD) + " " + marker.bootId.Str() + " " + std::to_string(marker.netnsCookie);
    for (const PDH_LINK_INFO& link : marker.links)
        line += " " + std::to_string(link.ifindex) + ":" + std::to_string(link.startReceived) + ":" +
                std::to_string(link.startSent) + ":" + std::to_string(link.received) + ":" +
                std::to_string(link.sent);
    line += "\n";
    return CString(line.c_str());
}

CDayMarker MarkerOf(const PDH_CONNECTION_INFO& connection) {
    CDayMarker marker;
    marker.bootId = connection.bootId;
    marker.netnsCookie = connection.netnsCookie;
    // No more than PDH_MAX_CONNECTION_LINKS links are copied, whatever linkCount says.
    marker.links.assign(connection.links,
                        connection.links + std::min<DWORD>(connection.linkCount, PDH_MAX_CONNECTION_LINKS));
    return marker;
}

bool ParseDayMarker(const CString& line, CDayMarker& marker) {
    // Split at the blanks a stream would split at, without one: a stream would set up the C++
    // locale, its code and tables.
    const std::string_view text = line.Str();
    constexpr std::string_view BLANKS = " \t\n\v\f\r";
    std::vector<std::string> words;
    // Collecting stops after MAX_WORDS + 1 words, so an overlong line is rejected below without
    // being split to its end.
    for (std::size_t start = text.find_first_not_of(BLANKS);
         start != std::string_view::npos && words.size() <= MAX_WORDS;) {
        const std::size_t end = std::min(text.find_first_of(BLANKS, start), text.size());
        words.emplace_back(text.substr(start, end - start));
        start = text.find_first_not_of(BLANKS, end);
    }
    if (words.size() < 3 || words.size() > MAX_WORDS || words[0] != KEYWORD || !IsBootId(words[1]))
        return false;
    CDayMarker parsed;
    parsed.bootId = words[1].c_str();
    // The earlier form has no colon in any word; the current one has one in every link.
    const bool earlierForm = words.size() == 5 && words[3].find(':') == std::string::npos;
    if (earlierForm) {
        if (!ParseEarlierForm(words, parsed))
            return false;
    } else {
        // In the current form the third word is the namespace cookie and each later word is one
        // link; a line of three words gives a marker with no links.
        if (!ParseWholeNumber(words[2], std::numeric_limits<std::uint64_t>::max(), parsed.netnsCookie))
            return false;
        parsed.links.resize(words.size() - 3);
        for (std::size_t i = 3; i < words.size(); ++i)
            if (!ParseLink(words[i], parsed.links[i - 3]))
                return false;
    }
    // The caller's marker is replaced only after the whole line has parsed.
    marker = std::move(parsed);
    return true;
}

void MarkedShare(const CDayMarker& marker, const PDH_CONNECTION_INFO& connection, double received,
                 double sent, double& markedReceived, double& markedSent) {
    // Both shares start at 0, and that stays the result when the boot or the namespace differs.
    markedReceived = markedSent = 0.0;
    if (marker.bootId != connection.bootId)
        return; // another boot: every count started anew
    if (marker.earlierForm) {
        // The connection's readings since it began, named by its first link.
        if (connection.ifindex != 0 && connection.ifindex == marker.ifindex) {
            markedReceived = std::min(marker.received, received);
            markedSent = std::min(marker.sent, sent);
        }
        return;
    }
    // The same ifindex in another namespace is another link.
    if (marker.netnsCookie != connection.netnsCookie)
        return;
    // Each link of the sample is matched against every marked link with the same ifindex and their
    // overlaps are added, so an ifindex repeated in the marker is added more than once; the cap
    // below bounds that.
    for (DWORD i = 0; i < connection.linkCount && i < PDH_MAX_CONNECTION_LINKS; ++i) {
        const PDH_LINK_INFO& link = connection.links[i];
        for (const PDH_LINK_INFO& marked : marker.links) {
            if (marked.ifindex != link.ifindex)
                continue;
            markedReceived +=
                Overlap(link.startReceived, link.received, marked.startReceived, marked.received);
            markedSent += Overlap(link.startSent, link.sent, marked.startSent, marked.sent);
        }
    }
    // Never more than the sample holds, whatever the line repeats.
    markedReceived = std::min(markedReceived, received);
    markedSent = std::min(markedSent, sent);
}

namespace {

bool HasLink(const PDH_CONNECTION_INFO& connection, int ifindex, const PDH_LINK_INFO** found = nullptr) {
    // Finds the first of the sample's links with this ifindex and, when `found` is given, points
    // it into `connection`.
    for (DWORD i = 0; i < connection.linkCount && i < PDH_MAX_CONNECTION_LINKS; ++i) {
        if (connection.links[i].ifindex == ifindex) {
            if (found != nullptr)
                *found = &connection.links[i];
            return true;
        }
    }
    return false;
}

} // namespace

CDayMarker UnresolvedLinks(const CDayMarker& marker, const PDH_CONNECTION_INFO& connection) {
    CDayMarker unresolved;
    // An earlier-form marker, another boot or another namespace yields an empty marker, with no
    // boot id and no links.
    if (marker.earlierForm || marker.bootId != connection.bootId ||
        marker.netnsCookie != connection.netnsCookie)
        return unresolved;
    unresolved.bootId = marker.bootId;
    unresolved.netnsCookie = marker.netnsCookie;
    // A marked link is unresolved when the sample has no link with its ifindex.
    for (const PDH_LINK_INFO& link : marker.links)
        if (!HasLink(connection, link.ifindex))
            unresolved.links.push_back(link);
    return unresolved;
}

void TakeJoinedShare(CDayMarker& marker, const PDH_CONNECTION_INFO& connection, double& markedReceived,
                     double& markedSent) {
    // On another boot or namespace nothing is taken, and `marker` keeps all its links.
    markedReceived = markedSent = 0.0;
    if (marker.bootId != connection.bootId || marker.netnsCookie != connection.netnsCookie)
        return;
    for (auto marked = marker.links.begin(); marked != marker.links.end();) {
        const PDH_LINK_INFO* link = nullptr;
        if (!HasLink(connection, marked->ifindex, &link)) {
            ++marked;
            continue;
        }
        markedReceived +=
            Overlap(link->startReceived, link->received, marked->startReceived, marked->received);
        markedSent += Overlap(link->startSent, link->sent, marked->startSent, marked->sent);
        // Erasing the taken link means a later call with a sample that still has it adds nothing
        // for it, while links the sample lacks stay for later calls; unlike MarkedShare, the sum
        // is not capped by any reading.
        marked = marker.links.erase(marked);
    }
}

CDayMarker WithUnresolved(CDayMarker marker, const CDayMarker& unresolved) {
    // Nothing is added when nothing is unresolved, when `marker` is of the earlier form, or when
    // the two markers differ in boot or namespace.
    if (unresolved.links.empty() || marker.earlierForm || marker.bootId != unresolved.bootId ||
        marker.netnsCookie != unresolved.netnsCookie)
        return marker;
    for (const PDH_LINK_INFO& link : unresolved.links) {
        // Links are matched by ifindex only, so the marker's own link wins over an unresolved link
        // with the same ifindex.
        const bool present =
            std::any_of(marker.links.begin(), marker.links.end(),
                        [&link](const PDH_LINK_INFO& own) { return own.ifindex == link.ifindex; });
        if (!present)
            marker.links.push_back(link);
    }
    return marker;
}

CString FormatDaySave(std::uint64_t save) {
    // A save of 7 gives "save 7" and a line break.
    return CString((std::string(SAVE_KEYWORD) + " " + std::to_string(save) + "\n").c_str());
}

bool ParseDaySave(std::string_view line, std::uint64_t& save) {
    const std::size_t first = line.find_first_not_of(" \t");
    const std::size_t last = line.find_last_not_of(" \t");
    // A line of only blanks fails here, before `last` is used.
    if (first == std::string_view::npos)
        return false;
    line = line.substr(first, last + 1 - first);
    const std::size_t blank = line.find_first_of(" \t");
    // The keyword must be followed by a blank: after trimming, "save" alone has none and fails,
    // while "  save  12 " reads as 12.
    if (blank == std::string_view::npos || line.substr(0, blank) != SAVE_KEYWORD)
        return false;
    const std::string_view number = line.substr(line.find_first_not_of(" \t", blank));
    std::uint64_t value = 0;
    // 0 is refused because it stands for a marker without a save line.
    if (!ParseWholeNumber(number, std::numeric_limits<std::uint64_t>::max(), value) || value == 0)
        return false;
    save = value;
    return true;
}

bool ReadDayMarker(std::string_view text, CDayMarker& marker) {
    std::string_view line;
    CDayMarker read;
    // The third line must be a marker; otherwise `marker` stays as it was.
    if (!DayFileLine(text, 3, line) || !ParseDayMarker(CString(std::string(line).c_str()), read))
        return false;
    // A missing or malformed fourth line leaves read.save at 0, so this marker counts as older
    // than any numbered one.
    if (DayFileLine(text, 4, line))
        ParseDaySave(line, read.save);
    marker = std::move(read);
    return true;
}

bool FindNewestDayMarker(const COleDateTime& today, int firstDay, CDayMarker& marker) {
    bool found = false;
    // Oldest first: of markers with the same number (none), the later day's wins.
    for (const COleDateTime& date : DaysFromTo(PeriodStart(today, firstDay) + COleDateTimeSpan(-1),
                                               PeriodLastDay(today, firstDay) + COleDateTimeSpan(1))) {
        CFile file;
        CDayMarker read;
        try {
            // A file that is missing, cannot be opened or holds no marker in its head is skipped.
            if (!file.Open(DayFileName(date), CFile::modeRead | CFile::shareDenyNone) ||
                !ReadDayMarker(ReadDayFileHead(file), read))
                continue;
        } catch (const CFileException&) { // a read error: no marker there
            continue;
        }
        // With >=, a tie, including two unnumbered markers, goes to the later day in this
        // oldest-first walk.
        if (!found || read.save >= marker.save) {
            marker = std::move(read);
            found = true;
        }
    }
    return found;
}
