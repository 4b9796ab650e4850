#pragma once
// Which links count: the words of the profile's Links key, applied in order. Each word
// (point-to-point, metered, or an interface-name pattern with shell wildcards) selects the
// links it matches, or, after `!`, takes them out again; the last word that matches a link
// decides. Without the key every point-to-point link counts.

#include <string>
#include <string_view>
#include <vector>

// What the selection looks at of one link.
struct SLinkFacts {
    std::string name; // the kernel's interface name
    bool pointToPoint = false;
    bool metered = false; // NetworkManager reports it metered (yes or guess-yes)
};

class CLinkSelection {
public:
    // The longest interface name the kernel gives a link.
    static constexpr std::size_t MAX_NAME = 15;

    // Whether the kernel could give a link this name, or a pattern could match one: 1 to 15
    // characters, none of them a slash, a colon or white space.
    static bool IsPossibleName(std::string_view name);

    // Every point-to-point link.
    CLinkSelection();

    // Takes the words of `text`, separated by blanks or commas; empty text gives the default.
    // A malformed word leaves the default in force: false, and `error` says which words.
    bool Parse(std::string_view text, std::string& error);
    // Parses the key Links of section [Init] of darvik.ini.
    bool ReadProfile(std::string& error);

    bool IsSelected(const SLinkFacts& link) const;
    // Whether any word is `metered`, so NetworkManager has to be asked.
    bool UsesMetered() const;
    // Whether the rule in force is the default one (no key, an empty or a malformed one).
    bool IsDefault() const { return m_default; }
    // The words that select (not after `!`) and match none of `links`, in their order, each
    // once.
    std::vector<std::string> Unmatched(const std::vector<SLinkFacts>& links) const;

private:
    enum Kind { POINT_TO_POINT, METERED, PATTERN };
    struct SWord {
        Kind kind = POINT_TO_POINT;
        bool takenOut = false;
        std::string text; // as written, without the `!`
    };

    static bool Matches(const SWord& word, const SLinkFacts& link);
    void SetDefault();

    std::vector<SWord> m_words;
    bool m_default = true;
};
