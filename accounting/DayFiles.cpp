#include "accounting/AccountingPeriod.h"
#include "accounting/DayFileFormat.h"
#include "app/TrafficDlg.h"
#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxClock.h"
#include "platform/afx/AfxFile.h"
#include "platform/afx/AfxMsgBox.h"

#include <cstdio>
#include <memory>

namespace {

constexpr DWORD SAVE_INTERVAL = 30000;

// The day-file writer's state: from the first save to the end of the process.
struct CDayWriter {
    bool started = false;
    std::unique_ptr<CStdioFile> file; // closed at process exit, after every save flushed it
    COleDateTime openDate;
    DWORD lastSaveTick = 0;
    bool boxOpen = false; // a failure box is on screen: later failures show none over it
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

// Rewrites the file from its first byte and cuts off what an earlier, longer text left, so no
// stale marker outlives the save that replaced it.
void WriteDay(CStdioFile& file, const CString& received, const CString& sent, const CString& marker) {
    file.SeekToBegin();
    file.WriteString(received);
    file.WriteString(sent);
    file.WriteString(marker);
    file.SetLength(file.Seek(0, CFile::current));
    file.Flush();
}

// Keeps a copy of a day file that is about to be emptied although it could not be read.
void KeepUnreadable(const CString& name) {
    CString copy = name + ".orig";
    for (int n = 1; n < 100 && !CopyFileA(name, copy, TRUE); ++n)
        copy.Format("%s.orig.%d", name.GetString(), n);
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
    SaveToday(false);
}

void CTrafficDlg::OnDestroy() {
    TakeTotals();
    Writer().lastSaveTick = GetTickCount();
    SaveToday(true);
}

void CTrafficDlg::SaveToday(bool closing) {
    CDayWriter& writer = Writer();
    CString received, sent;
    received.Format("%.0f\n", m_todayReceived);
    sent.Format("%.0f\n", m_todaySent);
    const COleDateTime current = COleDateTime::GetCurrentTime();
    // The connection the counts were taken with, and its readings at that moment.
    CString marker;
    if (m_snapshot.connection.bootId[0] != '\0') // the links are known
        marker = FormatDayMarker(MarkerOf(m_snapshot.connection));

    if (writer.file->IsOpen()) {
        // The whole date, so a pause from one month's 14th to the next's is a change of day too.
        if (writer.openDate.IsSameDay(current)) {
            WriteDay(*writer.file, received, sent, marker);
            return;
        }
        WriteDay(*writer.file, received, sent, marker);
        writer.file->Close();
        // Take away exactly what the old day's file got: bytes the collection thread added
        // since the last refresh belong to the new day.
        m_monitor.AddToTotals(-m_todayReceived, -m_todaySent);
        m_todayReceived = 0.0;
        m_todaySent = 0.0;
        received = "0\n";
        sent = "0\n";
        // The new day begins a new accounting period: the period counts from it.
        if (PeriodStart(current, m_firstDay) > PeriodStart(writer.openDate, m_firstDay)) {
            m_periodReceived = 0.0;
            m_periodSent = 0.0;
        }
    }

    writer.openDate = current;
    if (!writer.file->Open(DayFileName(current), CFile::modeCreate | CFile::modeReadWrite |
                                                     CFile::shareDenyWrite | CFile::typeText)) {
        const CString message = "failed to open file " + current.Format("%Y-%m-%d");
        if (closing) {
            std::fprintf(stderr, "%s: %s\n", AfxGetAppName().GetString(), message.GetString());
        } else if (!writer.boxOpen) {
            writer.boxOpen = true;
            AfxMessageBox(message);
            writer.boxOpen = false;
        }
        return;
    }
    WriteDay(*writer.file, received, sent, marker);
}

void CTrafficDlg::LoadDay(const COleDateTime& date) {
    const CString name = DayFileName(date);
    CStdioFile file;
    if (!file.Open(name, CFile::modeRead | CFile::shareExclusive | CFile::typeText))
        return;
    const bool today = date.IsSameDay(COleDateTime::GetCurrentTime());
    CString line;
    double received = 0.0, sent = 0.0;
    const bool readable = file.ReadString(line) && ParseDayCount(line, received) && file.ReadString(line) &&
                          ParseDayCount(line, sent);
    if (!readable) {
        // Today's file would be emptied by the first save: its content is kept beside it.
        if (today && file.GetLength() > 0)
            KeepUnreadable(name);
        file.Close();
        return;
    }
    m_periodSent += sent;
    m_periodReceived += received;
    if (today) {
        m_todayReceived = received;
        m_todaySent = sent;
    }
    file.Close();
}
