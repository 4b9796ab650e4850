#include "accounting/dayfiles/WarningsFile.h"

#include "accounting/dayfiles/FileRewrite.h"
#include "accounting/dayfiles/WholeNumber.h"
#include "platform/afx/AfxFile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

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

// "YYYY-MM-DD" of a date that exists.
bool ParseDate(std::string_view word, COleDateTime& date) {
    int year = 0, month = 0, day = 0;
    if (word.size() != 10 || word[4] != '-' || word[7] != '-' ||
        !ParseWholeNumber(word.substr(0, 4), 9999, year) || !ParseWholeNumber(word.substr(5, 2), 99, month) ||
        !ParseWholeNumber(word.substr(8, 2), 99, day))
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

bool CWarningsFile::Read(CPlanWarned& warned) const {
    CStdioFile file;
    CString line;
    if (!file.Open(m_fileName, CFile::modeRead | CFile::shareDenyNone | CFile::typeText))
        return false;
    try {
        if (!file.ReadString(line))
            return false;
    } catch (const CFileException&) {
        return false;
    }
    CPlanWarned read;
    if (!ParsePlanWarned(line.Str(), read.period, read.limit, read.share))
        return false;
    warned = read;
    return true;
}

bool CWarningsFile::Write(const CPlanWarned& warned) const {
    const CString line = FormatPlanWarned(warned.period, warned.limit, warned.share);
    CStdioFile file;
    if (!file.Open(m_fileName, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite |
                                   CFile::shareDenyWrite | CFile::typeText))
        return false;
    // A file with a second name (a hard link, as a backup by links makes) is another file's
    // too: it is replaced by one of its own, and the other name keeps what it held. Refusing it
    // as a symbolic link is refused would keep what was warned from being kept at all.
    if (file.HasOtherNames())
        return ReplaceByRename(m_fileName, line + "\r\n");
    try {
        RewriteInPlace(file, line + "\n");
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
    if (!ParseDate(NextWord(line, pos), day) ||
        !ParseWholeNumber(NextWord(line, pos), std::uint64_t{1} << 53, bytes) || bytes == 0 ||
        !ParseShare(NextWord(line, pos), percent) || pos <= line.size())
        return false;
    period = day;
    limit = static_cast<double>(bytes);
    share = percent;
    return true;
}
