/*
 * Sums days of per-program figures into a period, holding each day's programs to that day's link
 * totals. Add rounds figures to whole bytes, scales them down with HeldTo where they exceed the
 * total, and books the remainder as other. AddStoredDays reads each day's file and falls back to
 * an all-other day. Programs and Largest then rank what has accumulated.
 */
#include "apps/AppsPeriod.h"

#include "apps/AppsFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Whole bytes of the programs of one direction held to `total`: each share rounded down, so
// their sum never exceeds the total and the remainder is what no program owns.
std::vector<std::uint64_t> HeldTo(const std::vector<std::uint64_t>& bytes, std::uint64_t total) {
    std::uint64_t sum = 0;
    for (const std::uint64_t each : bytes)
        sum += each;
    if (sum <= total)
        return bytes;
    std::vector<std::uint64_t> held;
    for (const std::uint64_t each : bytes)
        // Counts stay below 2^53: the product fits in 128 bits.
        held.push_back(static_cast<std::uint64_t>(static_cast<unsigned __int128>(each) * total / sum));
    return held;
}

std::uint64_t Whole(double bytes) {
    // Negative or zero figures count as 0 bytes.
    return bytes > 0.0 ? static_cast<std::uint64_t>(std::llround(bytes)) : 0;
}

} // namespace

void CAppsPeriod::AddDay(const std::vector<CAppsFigure>& programs, double received, double sent) {
    // Only days with figures raise this counter; AddDayWithoutFigures goes around it.
    ++m_days;
    Add(programs, received, sent);
}

void CAppsPeriod::AddStoredDays(const std::string& dir, const std::vector<CStoredDay>& days) {
    for (const CStoredDay& stored : days) {
        CAppsDay day;
        if (ReadAppsFile(dir, stored.date, day) == APPS_FOUND)
            AddDay(day.Programs(), stored.counts.received, stored.counts.sent);
        else
            AddDayWithoutFigures(stored.counts.received, stored.counts.sent);
    }
}

void CAppsPeriod::Add(const std::vector<CAppsFigure>& programs, double received, double sent) {
    std::vector<std::uint64_t> rx, tx;
    for (const CAppsFigure& figure : programs) {
        rx.push_back(Whole(figure.received));
        tx.push_back(Whole(figure.sent));
    }
    const std::uint64_t totalRx = Whole(received), totalTx = Whole(sent);
    rx = HeldTo(rx, totalRx);
    tx = HeldTo(tx, totalTx);
    std::uint64_t sumRx = 0, sumTx = 0;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        CAppsFigure& figure = m_programs[{programs[i].kind, programs[i].id}];
        if (figure.kind.empty())
            figure = {programs[i].kind, programs[i].id, programs[i].name, 0.0, 0.0};
        // A program first seen without a name takes one from a later day that has it.
        if (figure.name.empty())
            figure.name = programs[i].name;
        figure.received += static_cast<double>(rx[i]);
        figure.sent += static_cast<double>(tx[i]);
        sumRx += rx[i];
        sumTx += tx[i];
    }
    // Never negative: HeldTo keeps each direction's sum at or below its total.
    m_otherReceived += static_cast<double>(totalRx - sumRx);
    m_otherSent += static_cast<double>(totalTx - sumTx);
    m_received += static_cast<double>(totalRx);
    m_sent += static_cast<double>(totalTx);
}

std::vector<CAppsFigure> CAppsPeriod::Programs() const {
    std::vector<CAppsFigure> programs;
    for (const auto& [key, figure] : m_programs)
        if (figure.Total() > 0.0)
            programs.push_back(figure);
    std::stable_sort(programs.begin(), programs.end(),
                     [](const CAppsFigure& a, const CAppsFigure& b) { return a.Total() > b.Total(); });
    return programs;
}

std::vector<CAppsFigure> CAppsPeriod::Largest(std::size_t count, CAppsFigure& rest) const {
    std::vector<CAppsFigure> programs = Programs();
    // rest starts with the unowned remainder and gains every program past the first `count`.
    rest = {"other", "", "", m_otherReceived, m_otherSent};
    for (std::size_t i = count; i < programs.size(); ++i) {
        rest.received += programs[i].received;
        rest.sent += programs[i].sent;
    }
    if (programs.size() > count)
        programs.resize(count);
    return programs;
}

std::string ShownName(const CAppsFigure& figure, const std::string& othersName) {
    if (figure.kind == "others")
        return othersName;
    return figure.name.empty() ? figure.id : figure.name;
}
