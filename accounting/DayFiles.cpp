#include "accounting/dayfiles/AccountingPeriod.h"
#include "accounting/dayfiles/DayFileFormat.h"
#include "accounting/dayfiles/DayFileReader.h"
#include "accounting/dayfiles/FileRewrite.h"
#include "app/TrafficDlg.h"
#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxClock.h"
#include "platform/afx/AfxFile.h"
#include "platform/afx/AfxMsgBox.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr DWORD SAVE_INTERVAL = 30000;
constexpr UINT WRITE_FLAGS = CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite |
                             CFile::shareDenyWrite | CFile::typeText;

// The day-file writer's state: from the first save to the end of the process.
struct CDayWriter {
    bool started = false;
    std::unique_ptr<CStdioFile> file; // closed at process exit, after every save flushed it
    // The day saves write to: the one loaded as today at start, later only ever a later one.
    COleDateTime day;
    std::time_t nextMidnight = 0; // when `day` ends; 0 until `day` is set
    // Whether the day's file has been read (or found missing) since `day` was set: a file
    // that was not read is never written.
    bool dayRead = false;
    bool openFailed = false; // the last opening failed: a change of day carries the counts on
    bool waitSaid = false;   // said once that another program holds the unread file
    DWORD lastSaveTick = 0;
    bool boxOpen = false;       // a failure box is on screen: later failures show none over it
    std::uint64_t lastSave = 0; // the number of the last save's marker
};

CDayWriter& Writer() {
    static CDayWriter writer;
    if (!writer.started) {
        writer.started = true;
        writer.file = std::make_unique<CStdioFile>();
        writer.lastSaveTick = GetTickCount();
    }
    return writer;
}

// Local midnight at the end of `date`'s day, computed once per day and then compared with the
// clock at every refresh.
std::time_t NextMidnight(const COleDateTime& date) {
    const COleDateTime next = date + COleDateTimeSpan(1, 0, 0, 0);
    std::tm tm{};
    tm.tm_year = next.GetYear() - 1900;
    tm.tm_mon = next.GetMonth() - 1;
    tm.tm_mday = next.GetDay();
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Whether the file of a day that becomes the writer's was read (or found missing) already.
enum DayFile { FILE_UNREAD, FILE_READ };

void SetDay(CDayWriter& writer, const COleDateTime& now, DayFile file) {
    writer.day.SetDate(now.GetYear(), now.GetMonth(), now.GetDay());
    writer.nextMidnight = NextMidnight(writer.day);
    writer.dayRead = file == FILE_READ;
    writer.waitSaid = false;
}

// The writer's day is today's date when nothing loaded it at start; its file is then unread.
CDayWriter& StartedWriter() {
    CDayWriter& writer = Writer();
    if (writer.nextMidnight == 0)
        SetDay(writer, COleDateTime::GetCurrentTime(), FILE_UNREAD);
    return writer;
}

// What became of a day file that is about to be rewritten although it could not be read.
enum Kept {
    NOTHING_TO_KEEP, // it was empty
    COPIED,          // a copy of it stands beside it
    MOVED,           // it was renamed: its name is free for a new file
    NOT_KEPT,        // neither could be made
};

// Keeps an unreadable day file of `length` bytes as ".orig", else the first free of ".orig.1"
// to ".orig.99": a copy of a small one, the file itself, renamed, when it is larger than any
// reader reads, so that a file of gigabytes never becomes two.
Kept KeepUnreadable(const CString& name, LONGLONG length) {
    if (length == 0)
        return NOTHING_TO_KEEP;
    const bool move = length > static_cast<LONGLONG>(DAY_FILE_HEAD);
    CString kept = name + ".orig";
    for (int n = 1; !(move ? MoveFileA(name, kept) : CopyFileA(name, kept, TRUE)); ++n) {
        if (n == 100)
            return NOT_KEPT;
        kept.Format("%s.orig.%d", name.GetString(), n);
    }
    return move ? MOVED : COPIED;
}

// A message of the writer: a box (one at a time), or a status line while closing.
void Say(CDayWriter& writer, const CString& message, CTrafficDlg::SaveMoment moment) {
    if (moment == CTrafficDlg::WHILE_CLOSING) {
        AfxStatusLine(message);
    } else if (!writer.boxOpen) {
        writer.boxOpen = true;
        AfxMessageBox(message);
        writer.boxOpen = false;
    }
}

} // namespace

void CTrafficDlg::ResetDayWriter() {
    Writer() = CDayWriter();
}

void CTrafficDlg::SaveDay() {
    CDayWriter& writer = Writer(); // the first call starts the writer: it never saves
    const DWORD now = GetTickCount();
    if (now - writer.lastSaveTick < SAVE_INTERVAL)
        return;
    writer.lastSaveTick = now; // before any file work: a failing attempt comes again in 30 s
    SaveToday(WHILE_RUNNING);
}

COleDateTime CTrafficDlg::CountingDay() {
    return StartedWriter().day;
}

void CTrafficDlg::OnDestroy() {
    m_panel.Stop();
    StopPlan();
    ChangeDayIfDue(WHILE_CLOSING);
    TakeTotals();
    Writer().lastSaveTick = GetTickCount();
    SaveToday(WHILE_CLOSING);
}

void CTrafficDlg::ChangeDayIfDue(SaveMoment moment) {
    CDayWriter& writer = StartedWriter();
    const std::time_t now = GetClock().Now();
    if (now < writer.nextMidnight)
        return; // a clock that steps back never reopens an earlier day
    // The old day's file, when it can be written, gets today's counts as the last refresh
    // before midnight took them; else they go on into the next file that opens.
    const bool writable = !writer.openFailed && (writer.file->IsOpen() || OpenDay(WHILE_RUNNING, QUIET)) &&
                          writer.file->IsStillNamed();
    const std::unique_ptr<CStdioFile> old = std::exchange(writer.file, std::make_unique<CStdioFile>());
    const COleDateTime oldDay = writer.day;
    SetDay(writer, COleDateTime(now), FILE_UNREAD); // once, whatever writing the old file does
    if (!writable)
        return;
    WriteCounts(*old);
    old->Close();
    // The old day's per-program growth up to now is the old day's too.
    SavePrograms(oldDay);
    m_apps.StartNextDay();
    // Take away exactly what the old day's file got: bytes the collection thread added since
    // the last refresh belong to the new day.
    m_monitor.AddToTotals(-m_todayReceived, -m_todaySent);
    m_todayReceived = 0.0;
    m_todaySent = 0.0;
    // The new day begins a new accounting period: the period counts from it.
    if (PeriodStart(writer.day, m_firstDay) > PeriodStart(oldDay, m_firstDay)) {
        m_periodReceived = 0.0;
        m_periodSent = 0.0;
    }
    writer.lastSaveTick = GetTickCount();
    SaveToday(moment);
}

void CTrafficDlg::SaveToday(SaveMoment moment) {
    CDayWriter& writer = StartedWriter();
    ChangeDayIfDue(moment);
    if (writer.file->IsOpen() && !writer.file->IsStillNamed()) {
        // Removed, or its directory was: the file is opened again by name, and read first if
        // another one stands there now.
        writer.file->Close();
        writer.dayRead = false;
    }
    if (!writer.file->IsOpen() && !OpenDay(moment, SAY_FAILURE))
        return;
    WriteCounts(*writer.file);
    SavePrograms(writer.day);
    AfterSave();
}

void CTrafficDlg::WriteCounts(CStdioFile& file) {
    CString received, sent;
    received.Format("%.0f\n", m_todayReceived);
    sent.Format("%.0f\n", m_todaySent);
    // Each save is numbered above the newest one the start found and the ones before it.
    CDayWriter& writer = Writer();
    writer.lastSave = std::max(writer.lastSave, m_restartMarker.save) + 1;
    // The connection the counts were taken with, its readings at that moment, and the number.
    CString marker;
    if (m_snapshot.connection.bootId[0] != '\0') // the links are known
        marker = FormatDayMarker(WithUnresolved(MarkerOf(m_snapshot.connection), m_unresolved)) +
                 FormatDaySave(writer.lastSave);
    // From its first byte and cut after writing: never empty in between, no stale tail.
    RewriteInPlace(file, received + sent + marker);
}

bool CTrafficDlg::OpenDay(SaveMoment moment, OpenFailure failure) {
    CDayWriter& writer = Writer();
    const CString name = DayFileName(writer.day);
    const CString message = "failed to open file " + writer.day.Format("%Y-%m-%d");
    CFileException error;
    // Never emptied at opening: a save cuts the file only after writing it.
    if (!writer.file->Open(name, WRITE_FLAGS, &error)) {
        writer.openFailed = true;
        if (failure == QUIET)
            return false;
        if (moment == WHILE_RUNNING && !writer.dayRead && error.m_cause == CFileException::sharingViolation) {
            // Another program holds the file that was not read yet: the counts wait in memory
            // and every due save tries again, without ever waiting on the lock.
            if (!writer.waitSaid) {
                writer.waitSaid = true;
                Say(writer,
                    "waiting for file " + writer.day.Format("%Y-%m-%d") + ", which another program holds",
                    CTrafficDlg::WHILE_RUNNING);
            }
            return false;
        }
        Say(writer, message, moment);
        return false;
    }
    if (!writer.dayRead) {
        double received = 0.0, sent = 0.0;
        if (ParseDayText(ReadDayFileHead(*writer.file), received, sent)) {
            m_todayReceived += received;
            m_todaySent += sent;
            m_periodReceived += received;
            m_periodSent += sent;
            m_monitor.AddToTotals(received, sent);
        } else {
            const Kept kept = KeepUnreadable(name, writer.file->GetLength());
            // A file renamed away is still the open one: the save goes to a new file.
            if (kept == MOVED)
                writer.file->Close();
            if (kept == NOT_KEPT || (kept == MOVED && !writer.file->Open(name, WRITE_FLAGS, &error))) {
                // Rewriting it would lose what it holds: no save until a copy can be made.
                writer.file->Close();
                writer.openFailed = true;
                if (failure == SAY_FAILURE)
                    Say(writer, message, moment);
                return false;
            }
        }
        writer.dayRead = true;
    }
    writer.openFailed = false;
    return true;
}

void CTrafficDlg::LoadDay(const COleDateTime& date) {
    const CString name = DayFileName(date);
    const bool today = date.IsSameDay(COleDateTime::GetCurrentTime());
    CDayWriter& writer = Writer();
    const bool setsDay = today && !writer.file->IsOpen();
    CStdioFile file;
    CFileException error;
    if (!file.Open(name, CFile::modeRead | CFile::shareExclusive | CFile::typeText, &error)) {
        const bool missing = error.m_cause == CFileException::fileNotFound;
        if (setsDay)
            // Held by another program: read at a due save.
            SetDay(writer, date, missing ? FILE_READ : FILE_UNREAD);
        else if (!today && !missing)
            AfxStatusLine("day file " + name + " cannot be read: skipped");
        return;
    }
    double received = 0.0, sent = 0.0;
    const bool readable = ParseDayText(ReadDayFileHead(file), received, sent);
    const LONGLONG length = file.GetLength();
    file.Close();
    if (!readable) {
        if (today) {
            // The first save would rewrite it: its content is kept first, else it is read
            // again at the due saves.
            if (setsDay)
                SetDay(writer, date, KeepUnreadable(name, length) != NOT_KEPT ? FILE_READ : FILE_UNREAD);
        } else {
            AfxStatusLine("day file " + name + " cannot be read: skipped");
        }
        return;
    }
    m_periodSent += sent;
    m_periodReceived += received;
    if (today) {
        m_todayReceived = received;
        m_todaySent = sent;
        if (setsDay)
            SetDay(writer, date, FILE_READ);
    }
}
