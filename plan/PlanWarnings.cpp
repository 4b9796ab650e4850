#include "plan/PlanWarnings.h"

#include "platform/afx/AfxFile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr double FULL = 100.0;

// The next word of `text` from `pos`, words apart by one blank; empty once past the end.
std::string_view NextWord(std::string_view text, std::size_t& pos) {
    if (pos > text.size())
        return {};
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    const std::string_view word = text.substr(pos, end - pos);
    pos = end + 1;
    return word;
}

template <typename T> bool ParseWhole(std::string_view word, T& value) {
    if (word.empty() || word.size() > 19 || word.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

// "YYYY-MM-DD" of a date that exists.
bool ParseDate(std::string_view word, COleDateTime& date) {
    int year = 0, month = 0, day = 0;
    if (word.size() != 10 || word[4] != '-' || word[7] != '-' || !ParseWhole(word.substr(0, 4), year) ||
        !ParseWhole(word.substr(5, 2), month) || !ParseWhole(word.substr(8, 2), day))
        return false;
    return date.SetDate(year, month, day) == 0;
}

bool ParseShare(std::string_view word, double& share) {
    if (word.empty() || word.find_first_not_of("0123456789.") != std::string_view::npos)
        return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), share);
    return error == std::errc() && end == word.data() + word.size() && share >= 1.0 && share <= FULL;
}

} // namespace

void CPlanWarnings::Load() {
    m_period = COleDateTime();
    m_limit = m_share = 0.0;
    CStdioFile file;
    CString line;
    if (!file.Open(m_fileName, CFile::modeRead | CFile::shareDenyNone | CFile::typeText))
        return;
    try {
        if (!file.ReadString(line))
            return;
    } catch (const CFileException&) {
        return;
    }
    COleDateTime period;
    double limit = 0.0, share = 0.0;
    if (!ParsePlanWarned(line.Str(), period, limit, share))
        return; // another line than this class writes: nothing counts as warned
    m_period = period;
    m_limit = limit;
    m_share = share;
}

double CPlanWarnings::Due(const CPlan& plan, double used, const COleDateTime& periodStart) const {
    if (!plan.HasLimit())
        return 0.0;
    const bool same =
        m_period.GetStatus() == COleDateTime::valid && m_period == periodStart && m_limit == plan.GetLimit();
    const double warned = same ? m_share : 0.0;
    double due = 0.0;
    // Compared in bytes, as CPlanFigures::HasReached does.
    for (const double share : {plan.GetWarn(), FULL})
        if (share > warned && used * 100.0 >= share * plan.GetLimit() && share > due)
            due = share;
    return due;
}

bool CPlanWarnings::Warned(const CPlan& plan, const COleDateTime& periodStart, double share) {
    const bool same =
        m_period.GetStatus() == COleDateTime::valid && m_period == periodStart && m_limit == plan.GetLimit();
    if (!same || share > m_share)
        m_share = share;
    m_period = periodStart;
    m_limit = plan.GetLimit();

    const CString line = FormatPlanWarned(m_period, m_limit, m_share) + "\n";
    // Rewritten from its first byte and cut after writing, as the day files are, so it is
    // never empty in between.
    CStdioFile file;
    if (!file.Open(m_fileName, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite |
                                   CFile::shareDenyWrite | CFile::typeText))
        return false;
    try {
        file.SeekToBegin();
        file.WriteString(line);
        file.SetLength(file.Seek(0, CFile::current));
        file.Flush();
        file.Close();
    } catch (const CFileException&) {
        return false;
    }
    return true;
}

CString FormatPlanWarned(const COleDateTime& period, double limit, double share) {
    // As many digits as the share needs to read back as the same number.
    CString line;
    line.Format("%04d-%02d-%02d %.0f %.17g", period.GetYear(), period.GetMonth(), period.GetDay(), limit,
                share);
    return line;
}

bool ParsePlanWarned(std::string_view line, COleDateTime& period, double& limit, double& share) {
    std::size_t pos = 0;
    COleDateTime day;
    std::uint64_t bytes = 0;
    double percent = 0.0;
    // A limit beyond 2^53 bytes is no plan's.
    if (!ParseDate(NextWord(line, pos), day) || !ParseWhole(NextWord(line, pos), bytes) || bytes == 0 ||
        bytes > (std::uint64_t{1} << 53) || !ParseShare(NextWord(line, pos), percent) || pos <= line.size())
        return false;
    period = day;
    limit = static_cast<double>(bytes);
    share = percent;
    return true;
}

CString FormatPlanWarning(const CPlan& plan, const CPlanFigures& figures, double share) {
    const CPlanUnit& unit = plan.GetUnit();
    CString text;
    text.Format("%g %% of the %s plan used: %s %s, %d %s left, %s %s a day", share,
                plan.FormatLimit().GetString(), FormatPlanAmount(figures.used, unit, false).GetString(),
                unit.name, figures.daysLeft, figures.daysLeft == 1 ? "day" : "days",
                FormatPlanAmount(figures.budget, unit, true).GetString(), unit.name);
    return text;
}
