#include "tests/support/HistoryDays.h"

#include "accounting/dayfiles/AccountingPeriod.h"
#include "accounting/dayfiles/DayFileFormat.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace darvik::test {

CHistoryDays WriteHistoryDays(const std::string& dir, const std::string& configDir, bool plan) {
    constexpr double MIB = CHistoryDays::MIB;
    const COleDateTime now(std::time(nullptr));
    const COleDateTime today(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0);
    const COleDateTime first = today + COleDateTimeSpan(-5, 0, 0, 0);
    CHistoryDays days;
    // A first day up to the 28th begins a period in every month: on the first of the files'
    // days, or a little before it.
    days.firstDay = std::min(first.GetDay(), 28);
    const COleDateTime start = PeriodStart(today, days.firstDay);
    days.periodDays =
        static_cast<int>(PeriodLastDay(today, days.firstDay).GetDayNumber() - start.GetDayNumber() + 1);
    days.todayIndex = static_cast<int>(today.GetDayNumber() - start.GetDayNumber());
    const double values[][2] = {{40, 10}, {100, 20}, {-1, -1}, {60, 0}, {30, 30}};
    for (int i = 0; i < 5; ++i) {
        if (values[i][0] < 0)
            continue; // no file that day
        const COleDateTime date = first + COleDateTimeSpan(i, 0, 0, 0);
        const CHistoryDays::Day day{static_cast<int>(date.GetDayNumber() - start.GetDayNumber()),
                                    values[i][0] * MIB, values[i][1] * MIB};
        days.days.push_back(day);
        days.largest = std::max(days.largest, day.received + day.sent);
        std::ofstream(dir + "/" + DayFileName(date).GetString(), std::ios::binary)
            << static_cast<long long>(day.received) << "\r\n"
            << static_cast<long long>(day.sent) << "\r\n";
    }
    days.profile = "[Init]\nFirstDay=" + std::to_string(days.firstDay) + "\n";
    if (plan) {
        // A bare number is MiB: 60 MiB a day over the period.
        days.profile += "Limit=" + std::to_string(60 * days.periodDays) + "\n";
        days.linePerDay = 60 * MIB;
    }
    std::filesystem::create_directories(configDir);
    std::ofstream(configDir + "/darvik.ini", std::ios::binary) << days.profile;
    return days;
}

} // namespace darvik::test
