/*
 * Parses the Links key into words and decides per link whether it is counted. Parse splits the
 * text at blanks, tabs and commas, reads a leading `!` as taking out, and sorts each word into
 * point-to-point, metered or a name pattern. A single malformed word rejects the whole key and
 * puts back the default rule. IsSelected walks the words from the last one back, so the last word
 * that matches a link decides whether it counts.
 */
#include "links/LinkSelection.h"

#include "platform/afx/AfxProfile.h"
#include "text/Printable.h"

#include <algorithm>
#include <fnmatch.h>
#include <set>

namespace {

constexpr std::string_view SEPARATORS = " \t,";
constexpr DWORD VALUE_SIZE = 4096;

} // namespace

bool CLinkSelection::IsPossibleName(std::string_view name) {
    if (name.empty() || name.size() > MAX_NAME)
        return false;
    for (const char c : name) {
        // Tab through carriage return covers every white-space character besides the blank: tab,
        // newline, vertical tab, form feed and carriage return.
        if (c == '/' || c == ':' || c == ' ' || (c >= '\t' && c <= '\r'))
            return false;
    }
    return true;
}

CLinkSelection::CLinkSelection() {
    SetDefault();
}

bool CLinkSelection::Parse(std::string_view text, std::string& error) {
    error.clear();
    std::vector<SWord> words;
    std::string malformed;
    for (std::size_t at = text.find_first_not_of(SEPARATORS); at != std::string_view::npos;
         at = text.find_first_not_of(SEPARATORS, at)) {
        // find_first_of gives npos for the last word; min turns that into the end of the text.
        const std::size_t end = std::min(text.find_first_of(SEPARATORS, at), text.size());
        const std::string_view written = text.substr(at, end - at);
        at = end;
        SWord word;
        std::string_view rest = written;
        // A word here is never empty, because the loop starts it at a character that is no
        // separator.
        if (rest.front() == '!') {
            word.takenOut = true;
            rest.remove_prefix(1);
        }
        // A lone `!` leaves rest empty, which IsPossibleName refuses, so it counts as malformed.
        word.text = rest;
        if (rest == "point-to-point") {
            word.kind = POINT_TO_POINT;
        } else if (rest == "metered") {
            word.kind = METERED;
        } else if (IsPossibleName(rest)) {
            word.kind = PATTERN;
        } else {
            // Each bad word is quoted as written, `!` included, and joined with commas to the ones
            // before it.
            malformed += (malformed.empty() ? "\"" : ", \"") + Printable(std::string(written)) + "\"";
            continue;
        }
        words.push_back(std::move(word));
    }
    if (!malformed.empty()) {
        error = "Links in section [Init] of darvik.ini: not understood: " + malformed +
                " (a word is point-to-point, metered or an interface name pattern of 1 to 15 characters "
                "without /, : or blanks, each may follow !); counting every point-to-point link instead";
        // One bad word throws away the good ones too: "ppp0 a/b" counts every point-to-point link,
        // not ppp0.
        SetDefault();
        return false;
    }
    // Text of separators alone gives the default rule and no error.
    if (words.empty()) {
        SetDefault();
        return true;
    }
    m_words = std::move(words);
    m_default = false;
    return true;
}

bool CLinkSelection::ReadProfile(std::string& error) {
    char value[VALUE_SIZE];
    const DWORD length = GetPrivateProfileStringA("Init", "Links", "", value, VALUE_SIZE, "darvik.ini");
    // A length of VALUE_SIZE - 1, that is 4095, or more counts as cut off, so at most 4094
    // characters are taken.
    if (length + 1 >= VALUE_SIZE) {
        error = "Links in section [Init] of darvik.ini: longer than " + std::to_string(VALUE_SIZE - 2) +
                " characters; counting every point-to-point link instead";
        SetDefault();
        return false;
    }
    return Parse(std::string_view(value, length), error);
}

bool CLinkSelection::IsSelected(const SLinkFacts& link) const {
    // The words are walked from the last one back. With "point-to-point !ppp1", the point-to-point
    // link ppp1 meets !ppp1 first and is not counted, while ppp0 meets point-to-point and is.
    for (auto word = m_words.rbegin(); word != m_words.rend(); ++word) {
        if (Matches(*word, link))
            return !word->takenOut;
    }
    // A link that no word matches is not counted.
    return false;
}

bool CLinkSelection::UsesMetered() const {
    for (const SWord& word : m_words) {
        if (word.kind == METERED)
            return true;
    }
    return false;
}

std::vector<std::string> CLinkSelection::Unmatched(const std::vector<SLinkFacts>& links) const {
    std::vector<std::string> unmatched;
    // The views point into m_words, which stays unchanged during the call.
    std::set<std::string_view> named; // a word written more than once is named once
    for (const SWord& word : m_words) {
        // Taken-out words are passed over before they are recorded, so with "!ppp0 ppp0" ppp0 is
        // still checked.
        if (word.takenOut || !named.insert(word.text).second)
            continue;
        bool matched = false;
        for (const SLinkFacts& link : links)
            matched = matched || Matches(word, link);
        if (!matched)
            unmatched.push_back(word.text);
    }
    return unmatched;
}

bool CLinkSelection::Matches(const SWord& word, const SLinkFacts& link) {
    switch (word.kind) {
    case POINT_TO_POINT:
        return link.pointToPoint;
    case METERED:
        return link.metered;
    case PATTERN:
        // With no flags, fnmatch applies the shell wildcards *, ? and [...] to the whole name and
        // returns 0 on a match.
        return fnmatch(word.text.c_str(), link.name.c_str(), 0) == 0;
    }
    return false;
}

void CLinkSelection::SetDefault() {
    // The default is one selecting point-to-point word, the same as the key "point-to-point", but
    // flagged as default.
    m_words.assign(1, SWord{POINT_TO_POINT, false, "point-to-point"});
    m_default = true;
}
