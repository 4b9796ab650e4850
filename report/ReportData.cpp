#include "report/ReportData.h"

#include "accounting/AccountingPeriod.h"
#include "accounting/DayFileFormat.h"
#include "platform/afx/AfxFileFind.h"

CDayFileDirectory::Status CDayFileDirectory::Read(const COleDateTime& date, CDayCounts& counts) const {
    const CString path = CString(m_dir.c_str()) + "/" + DayFileName(date);
    CStdioFile file;
    CFileException error;
    // Read only and share everything: darvik holds today's file under its lock and saves into
    // it while the report reads.
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeText, &error))
        return error.m_cause == CFileException::fileNotFound ? MISSING : UNREADABLE;
    try {
        return ReadDayCounts(file, counts) ? FOUND : UNREADABLE;
    } catch (const CFileException&) { // a read error: the file is named, not counted
        return UNREADABLE;
    }
}

CReportPeriod CDayFileDirectory::ReadPeriod(const COleDateTime& first, const COleDateTime& last,
                                            const COleDateTime& upTo,
                                            std::vector<std::string>& unreadable) const {
    CReportPeriod period;
    period.first = first;
    period.last = last;
    for (const COleDateTime& date : DaysFromTo(first, upTo < last ? upTo : last)) {
        CDayCounts counts;
        switch (Read(date, counts)) {
        case FOUND:
            period.received += counts.received;
            period.sent += counts.sent;
            period.days.push_back({date, counts});
            break;
        case UNREADABLE:
            unreadable.push_back(DayFileName(date).Str());
            break;
        case MISSING:
            break;
        }
    }
    return period;
}

bool HasDayFiles(const std::string& dir) {
    CFileFind finder;
    if (!finder.FindFile((dir + "/darvik.*.txt").c_str()))
        return false;
    while (finder.FindNextFile())
        if (IsDayFileName(finder.GetFileName()))
            return true;
    return false;
}

CReportData LoadReportData(const std::string& dir, const COleDateTime& today, int firstDay, const CPlan& plan,
                           int periods) {
    CReportData data;
    data.dir = dir;
    data.today.SetDate(today.GetYear(), today.GetMonth(), today.GetDay());
    data.firstDay = ClampFirstDay(firstDay);
    data.plan = plan;
    const CDayFileDirectory files(dir);

    // Earlier periods first, so the unreadable files are named oldest first.
    std::vector<COleDateTime> starts;
    COleDateTime start = PeriodStart(data.today, data.firstDay);
    for (int i = 1; i < periods; ++i) {
        start = PreviousPeriodStart(start, data.firstDay);
        starts.insert(starts.begin(), start);
    }
    for (const COleDateTime& first : starts)
        data.periods.push_back(
            files.ReadPeriod(first, PeriodLastDay(first, data.firstDay), data.today, data.unreadable));

    const COleDateTime first = PeriodStart(data.today, data.firstDay);
    data.period = files.ReadPeriod(first, PeriodLastDay(first, data.firstDay), data.today, data.unreadable);
    data.period.current = true;
    if (periods > 0)
        data.periods.push_back(data.period);
    data.figures =
        ComputePlanFigures(plan, data.period.received + data.period.sent, data.today, data.firstDay);
    return data;
}
