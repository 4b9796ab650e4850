#include "apps/service/CgroupRowName.h"

#include <charconv>
#include <vector>

namespace {

constexpr std::string_view UNIT_SUFFIXES[] = {".service", ".scope", ".slice", ".socket", ".mount", ".swap"};

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// A bare suffix such as ".scope" is not a unit name; something must come before it.
bool IsUnit(std::string_view name) {
    for (std::string_view suffix : UNIT_SUFFIXES) {
        if (name.size() > suffix.size() && EndsWith(name, suffix))
            return true;
    }
    return false;
}

// The digits between `head` and `tail` as a uid, if that is all there is.
std::optional<std::uint32_t> Uid(std::string_view name, std::string_view head, std::string_view tail) {
    // "user-1000.slice" with head "user-" and tail ".slice" gives 1000; "user-.slice",
    // "user-10x.slice" and digits too large for 32 bits give nothing.
    if (!StartsWith(name, head) || !EndsWith(name, tail) || name.size() <= head.size() + tail.size())
        return std::nullopt;
    const std::string_view digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    std::uint32_t uid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), uid);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return uid;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        // An empty text or a trailing separator gives an empty last part: "a-" splits into "a" and
        // "".
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// systemd writes a dash inside an application id (and any other byte it does not keep) as
// "\xNN".
std::string Unescape(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "a\x2db" becomes "a-b"; a backslash without "x" and two hex digits is copied as it
        // stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
            HexDigit(text[i + 3]) >= 0) {
            plain += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// The application id of a desktop program's unit, or "" when the name is not one.
std::string AppId(std::string_view unit) {
    std::string_view rest;
    bool scope = false;
    if (EndsWith(unit, ".scope")) {
        // Both branches drop the four bytes of "app-" that CgroupRowName checked, along with the
        // suffix; a service also loses any instance after "@".
        rest = unit.substr(4, unit.size() - 4 - 6);
        scope = true;
    } else if (EndsWith(unit, ".service")) {
        rest = unit.substr(4, unit.size() - 4 - 8);
        rest = rest.substr(0, rest.find('@'));
    } else {
        return "";
    }
    std::vector<std::string_view> parts = Split(rest, '-');
    // A scope ends in its random part; what stays is the id, after a launcher if two remain.
    if (scope) {
        if (parts.size() < 2)
            return "";
        parts.pop_back();
    }
    // "app-run-editor-42.scope" leaves run, editor once the random part is gone; the launcher is
    // dropped and "editor" stays, while a single part is kept as the id.
    if (parts.size() >= 2)
        parts.erase(parts.begin());
    std::string id;
    for (std::string_view part : parts) {
        if (!id.empty())
            id += '-';
        id += part;
    }
    return Unescape(id);
}

} // namespace

CCgroupRowName CgroupRowName(std::string_view path) {
    CCgroupRowName row;
    std::string_view unit;
    std::string_view last;
    for (std::string_view part : Split(path, '/')) {
        if (part.empty())
            continue;
        if (auto uid = Uid(part, "user-", ".slice"))
            row.uid = uid;
        else if (auto managerUid = Uid(part, "user@", ".service"))
            row.uid = managerUid;
        if (IsUnit(part))
            unit = part;
        last = part;
    }
    // A path with no components is the root slice.
    if (last.empty()) {
        row.id = "-.slice";
        return row;
    }
    const std::string_view name = unit.empty() ? last : unit;
    if (StartsWith(name, "app-")) {
        const std::string id = AppId(name);
        if (!id.empty()) {
            row.kind = AppsRowKind::App;
            row.id = CleanAppsId(id);
            return row;
        }
    }
    // The size test ensures something lies between "session-" (8 bytes) and ".scope" (6):
    // "session-3.scope" becomes the session "session-3".
    if (StartsWith(name, "session-") && EndsWith(name, ".scope") && name.size() > 14) {
        row.kind = AppsRowKind::Session;
        row.id = CleanAppsId(std::string(name.substr(0, name.size() - 6)));
        return row;
    }
    row.id = CleanAppsId(std::string(name));
    // A .service without a user becomes a Service row; with a user, or for any other name, the row
    // keeps the kind it was made with.
    if (EndsWith(name, ".service") && !row.uid)
        row.kind = AppsRowKind::Service;
    return row;
}
