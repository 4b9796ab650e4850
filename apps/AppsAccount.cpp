#include "apps/AppsAccount.h"

#include "apps/AppsClient.h"
#include "apps/AppsFile.h"

#include <algorithm>

CAppsAccount::CAppsAccount(std::unique_ptr<IAppsSource> source)
    : m_source(source ? std::move(source) : std::make_unique<CAppsClient>()) {}

void CAppsAccount::Load(const std::string& dir, const COleDateTime& today) {
    CAppsDay day;
    if (ReadAppsFile(dir, today, day) == APPS_FOUND) {
        m_today = std::move(day);
    } else if (ReadAppsFile(dir, today + COleDateTimeSpan(-1, 0, 0, 0), day) == APPS_FOUND) {
        day.StartNextDay();
        m_today = std::move(day);
    }
}

IAppsSource::Result CAppsAccount::Ask() {
    CAppsAnswer answer;
    m_last = m_source->Ask(answer);
    if (m_last == IAppsSource::ANSWERED)
        m_today.Take(answer, m_source->NetnsCookie(), m_counted, m_names);
    return m_last;
}

void CAppsAccount::FollowLinks(const std::uint32_t* ifindexes, std::size_t count) {
    if (m_followed) {
        // The same selection: each one counted already, and as many different ones.
        bool same = true;
        std::size_t distinct = 0;
        for (std::size_t i = 0; i < count && same; ++i) {
            same = m_counted.count(ifindexes[i]) != 0;
            distinct += std::find(ifindexes, ifindexes + i, ifindexes[i]) == ifindexes + i ? 1 : 0;
        }
        if (same && distinct == m_counted.size())
            return;
    }
    const std::set<std::uint32_t> counted(ifindexes, ifindexes + count);
    m_followed = true;
    // The growth since the last question goes to the links counted before or now: a link that
    // leaves keeps what it carried, and a link that joins (a new ppp link counts whole) gets
    // what it carried since the last question.
    m_counted.insert(counted.begin(), counted.end());
    Ask();
    m_counted = counted;
}

bool CAppsAccount::Save(const std::string& dir, const COleDateTime& day) {
    if (m_today.IsEmpty())
        return true;
    return WriteAppsFile(dir, day, m_today);
}
