#pragma once
// One day's per-program traffic over the counted links, and the baseline it grows from: the
// service's epoch and, per row and link of this machine's network namespace, the counts of the
// last answer. Each answer adds only the growth since the baseline, to the links counted at
// that moment; a new epoch (the service restarted) counts from zero; without any baseline (the
// first answer ever, or one after a loss) an answer only sets it. The baseline goes into the
// day's file with the figures, so a restart of the program counts nothing twice.

#include "apps/protocol/AppsProtocol.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

class CDesktopNames;

// A program's bytes: by its kind and id, with the name it is shown by.
struct CAppsFigure {
    std::string kind;
    std::string id;
    std::string name; // the desktop entry's name of an app; empty: shown by its id
    double received = 0.0;
    double sent = 0.0;

    double Total() const { return received + sent; }
};

class CAppsDay {
public:
    // The first line of the day's file: its layout.
    static constexpr std::string_view HEADER = "darvik-apps 1";

    // Adds the growth of `answer` since the baseline for the links of `netns` whose ifindex is
    // in `counted`, naming new apps by `names`; the answer becomes the baseline.
    void Take(const CAppsAnswer& answer, std::uint64_t netns, const std::set<std::uint32_t>& counted,
              CDesktopNames& names);
    // The day is over: the figures start from zero, the baseline goes on.
    void StartNextDay() { m_programs.clear(); }

    // The programs with any bytes, the largest first (by id where equal).
    std::vector<CAppsFigure> Programs() const;
    bool HasBaseline() const { return !m_epoch.empty(); }
    // Whether there is anything to keep: figures or a baseline.
    bool IsEmpty() const { return m_programs.empty() && m_epoch.empty(); }

    // The day's file: HEADER, a line per program, the epoch and a line per baseline count.
    std::string Format() const;
    // Reads a day's file as Format writes it; false (the day left alone) for anything else.
    bool Parse(std::string_view text);

private:
    using Key = std::pair<std::string, std::string>; // kind, id
    using CountKey =
        std::tuple<std::string, std::string, std::uint64_t, std::uint32_t>; // kind, id, netns, ifindex
    struct CCount {
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
    };

    std::map<Key, CAppsFigure> m_programs;
    std::string m_epoch;
    std::map<CountKey, CCount> m_baseline;
};
