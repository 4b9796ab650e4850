#pragma once
// Known day files for the history window's tests of the real program: the five days before
// today, in a period that begins on or before the first of them, whatever today's date is, and
// a profile whose plan puts the limit's daily share at 60 MiB, half the largest day.

#include <string>
#include <vector>

namespace darvik::test {

struct CHistoryDays {
    static constexpr double MIB = 1048576.0;

    struct Day {
        int index; // of the day's bar: days since the period's first
        double received;
        double sent;
    };
    int firstDay = 1;
    int periodDays = 0;
    int todayIndex = 0;
    std::vector<Day> days;   // the days with a file, oldest first; 120 MiB on the largest
    double largest = 0.0;    // bytes, both directions
    double linePerDay = 0.0; // the limit over the period's days
    std::string profile;     // the profile's text
};

// Writes the day files into `dir` and the profile into `configDir`/darvik.ini; with `plan`
// false the profile has no Limit.
CHistoryDays WriteHistoryDays(const std::string& dir, const std::string& configDir, bool plan);

} // namespace darvik::test
