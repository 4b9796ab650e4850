#pragma once
// The one-line output of --format: text with placeholders in braces, "{period}", and "{{" and
// "}}" for braces of their own. The placeholders are checked before anything is read.

#include <array>
#include <string>
#include <vector>

class CReportFormat {
public:
    // Every placeholder, in the order of the manual page.
    static constexpr std::array<const char*, 25> NAMES = {
        "today",          "first",      "last",         "received",
        "sent",           "period",     "day",          "estimate",
        "received_bytes", "sent_bytes", "period_bytes", "day_bytes",
        "estimate_bytes", "limit",      "used",         "left",
        "over",           "share",      "days_left",    "budget",
        "warn",           "unreadable", "app",          "app_total",
        "app_bytes",
    };

    // Reads `text`; false for an unknown placeholder, an unclosed "{" or a lone "}", with `error`
    // as one line.
    bool Parse(const std::string& text, std::string& error);
    // The line with every placeholder replaced by `values[index in NAMES]`.
    std::string Expand(const std::array<std::string, NAMES.size()>& values) const;

private:
    struct CPiece {
        std::string literal;
        int placeholder = -1; // index into NAMES, or -1 for a literal
    };
    std::vector<CPiece> m_pieces;
};
