#pragma once
// The running program's per-program accounting of today: asks the service when the program
// saves, when the counted links or the day change and, while the history window is open, at each
// refresh; keeps today's figures and baseline and writes them beside the day file. Without the
// service nothing changes: no file, no message.

#include "apps/AppsDay.h"
#include "apps/AppsSource.h"
#include "apps/DesktopNames.h"
#include "platform/afx/AfxDateTime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

class CAppsAccount {
public:
    // Asks `source`; without one, the service's socket.
    explicit CAppsAccount(std::unique_ptr<IAppsSource> source = nullptr);

    // Reads today's file from `dir`, written by an earlier run: its figures and baseline; without
    // one, the baseline of the day before's, so that what the links carried since its last save
    // is today's, as the day file counts it.
    void Load(const std::string& dir, const COleDateTime& today);
    // Asks the service and adds the growth to today's figures for the links counted now.
    IAppsSource::Result Ask();
    // The links counted at this refresh, `count` ifindexes; the first call and each change ask.
    // An unchanged selection costs no allocation.
    void FollowLinks(const std::uint32_t* ifindexes, std::size_t count);
    // Writes today's figures to the file of `day` in `dir` when there is anything to keep.
    bool Save(const std::string& dir, const COleDateTime& day);
    // The day changed: the next figures are the new day's.
    void StartNextDay() { m_today.StartNextDay(); }

    const CAppsDay& Today() const { return m_today; }
    // The result of the last question; NO_SERVICE before the first.
    IAppsSource::Result LastResult() const { return m_last; }

private:
    std::unique_ptr<IAppsSource> m_source;
    CDesktopNames m_names;
    CAppsDay m_today;
    std::set<std::uint32_t> m_counted;
    bool m_followed = false; // FollowLinks was called
    IAppsSource::Result m_last = IAppsSource::NO_SERVICE;
};
