/*
 * Keeps one day's per-program byte figures and the baseline of counts they grow from, and stores
 * both as tab-separated text. Take compares each answer's counts with the baseline, adds the
 * growth to m_programs and replaces the baseline. Format writes figures, epoch and baseline, and
 * Parse reads them back in the same field layout, so a day saved and reloaded resumes counting
 * where it stopped.
 */
#include "apps/AppsDay.h"

#include "accounting/dayfiles/WholeNumber.h"
#include "apps/DesktopNames.h"
#include "text/Printable.h"

#include <algorithm>
#include <cmath>

namespace {

// Counts up to 2^53: a double holds them exactly.
constexpr std::uint64_t LARGEST = std::uint64_t{1} << 53;

// Splits on every tab and keeps empty fields; a line without a tab gives one field, so f[0] below
// always exists.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// Figures are capped at LARGEST so they become doubles without loss when read back.
bool Count(std::string_view text, std::uint64_t& value) {
    return ParseWholeNumber(text, LARGEST, value);
}

std::string Whole(double value) {
    return std::to_string(static_cast<std::uint64_t>(std::llround(value)));
}

} // namespace

void CAppsDay::Take(const CAppsAnswer& answer, std::uint64_t netns, const std::set<std::uint32_t>& counted,
                    CDesktopNames& names) {
    // Taken before the epoch is replaced: false while no epoch is known, so that answer only sets
    // the baseline. After a service restart the baseline is cleared but grows stays true, so every
    // count of the new run is growth from zero.
    const bool grows = !m_epoch.empty();
    const bool sameEpoch = answer.epoch == m_epoch;
    if (!sameEpoch)
        m_baseline.clear(); // the old run's counts are gone with it
    for (const CAppsRow& row : answer.rows)
        for (const CAppsLink& link : row.links) {
            if (link.netns != netns)
                continue;
            const std::string kind = AppsRowKindName(row.kind);
            // A link seen for the first time has a zero baseline. With a baseline of 1000
            // received, an answer of 1500 adds 500; an answer of 800 adds 0 and rebases at 800.
            CCount& base = m_baseline[{kind, row.id, link.netns, link.ifindex}];
            // Monotonic within an epoch; a count below its baseline adds nothing and is taken
            // as the new baseline, so nothing is ever counted twice.
            const std::uint64_t received = link.rxBytes >= base.received ? link.rxBytes - base.received : 0;
            const std::uint64_t sent = link.txBytes >= base.sent ? link.txBytes - base.sent : 0;
            base = {link.rxBytes, link.txBytes};
            // The baseline has already moved even for uncounted links or a first answer, so bytes
            // that pass while a link is not counted are never added later.
            if (!grows || (received == 0 && sent == 0) || counted.count(link.ifindex) == 0)
                continue;
            // Created on first growth only, so a program without bytes never appears in the day.
            CAppsFigure& figure = m_programs[{kind, row.id}];
            if (figure.kind.empty()) {
                figure.kind = kind;
                figure.id = row.id;
                if (row.kind == AppsRowKind::App)
                    figure.name = names.Name(row.id);
            }
            figure.received += static_cast<double>(received);
            figure.sent += static_cast<double>(sent);
        }
    m_epoch = answer.epoch;
}

std::vector<CAppsFigure> CAppsDay::Programs() const {
    std::vector<CAppsFigure> programs;
    for (const auto& [key, figure] : m_programs)
        programs.push_back(figure);
    std::stable_sort(programs.begin(), programs.end(),
                     [](const CAppsFigure& a, const CAppsFigure& b) { return a.Total() > b.Total(); });
    return programs;
}

std::string CAppsDay::Format() const {
    std::string text(HEADER);
    text += "\n";
    for (const auto& [key, figure] : m_programs)
        text += "program\t" + figure.kind + "\t" + Whole(figure.received) + "\t" + Whole(figure.sent) + "\t" +
                figure.id + "\t" + figure.name + "\n";
    if (!m_epoch.empty())
        text += "epoch\t" + m_epoch + "\n";
    for (const auto& [key, count] : m_baseline)
        text += "count\t" + std::get<0>(key) + "\t" + std::to_string(std::get<2>(key)) + "\t" +
                std::to_string(std::get<3>(key)) + "\t" + std::to_string(count.received) + "\t" +
                std::to_string(count.sent) + "\t" + std::get<1>(key) + "\n";
    return text;
}

bool CAppsDay::Parse(std::string_view text) {
    // Read into a fresh day and moved in only when the whole text passed, so a failed parse leaves
    // this day as it was.
    CAppsDay read;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            return false; // a cut line: the writer ends every line
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != HEADER)
                return false;
            first = false;
            continue;
        }
        const std::vector<std::string_view> f = Fields(line);
        std::uint64_t a = 0, b = 0, c = 0, d = 0;
        // Program figures must be whole numbers up to 2^53; the kind must not be empty, while id
        // and name may be.
        if (f[0] == "program" && f.size() == 6 && !f[1].empty() && Count(f[2], a) && Count(f[3], b)) {
            // Shown as they are read: a file edited by hand steers no terminal.
            const std::string id = Printable(std::string(f[4]));
            CAppsFigure& figure = read.m_programs[{Printable(std::string(f[1])), id}];
            figure = {Printable(std::string(f[1])), id, Printable(std::string(f[5])), static_cast<double>(a),
                      static_cast<double>(b)};
        } else if (f[0] == "epoch" && f.size() == 2 && !f[1].empty()) {
            read.m_epoch = f[1];
        } else if (f[0] == "count" && f.size() == 7 && !f[1].empty() &&
                   ParseWholeNumber(f[2], UINT64_MAX, a) && ParseWholeNumber(f[3], UINT32_MAX, b) &&
                   ParseWholeNumber(f[4], UINT64_MAX, c) && ParseWholeNumber(f[5], UINT64_MAX, d)) {
            // ifindex was bounded by UINT32_MAX above, so this narrowing keeps its value.
            read.m_baseline[{std::string(f[1]), std::string(f[6]), a, static_cast<std::uint32_t>(b)}] = {c,
                                                                                                         d};
        } else {
            return false;
        }
    }
    // An empty text, or baseline counts without an epoch to tie them to, is not a day's file.
    if (first || (read.m_epoch.empty() && !read.m_baseline.empty()))
        return false;
    *this = std::move(read);
    return true;
}
