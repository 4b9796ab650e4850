/*
 * Builds and checks day file names and reads the count lines at a day file's start; NextLine
 * splits the text into lines for the parsers and drops each LF or CR LF.
 */
#include "accounting/dayfiles/DayFileFormat.h"

#include "accounting/dayfiles/WholeNumber.h"

#include <cstdint>
#include <string>

namespace {

// The next line of `text` from `pos` without its LF or CR LF; false when no byte is left.
bool NextLine(std::string_view text, std::size_t& pos, std::string_view& line) {
    if (pos >= text.size())
        return false;
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    // The last line may lack a line break. A CR is dropped only before a LF and only when the line
    // is not empty, so text[end - 1] never reaches before pos: "5\r\n7" yields "5", then "7".
    if (end == std::string_view::npos)
        end = text.size();
    else if (end > pos && text[end - 1] == '\r')
        --end;
    line = text.substr(pos, end - pos);
    pos = next;
    return true;
}

} // namespace

CString DayFileName(const COleDateTime& date) {
    return "darvik." + date.Format("%Y-%m-%d") + ".txt";
}

bool ParseDayCount(std::string_view line, double& count) {
    // Blanks and tabs are cut at both ends; a line of only blanks fails before `last` is used.
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    const std::size_t last = line.find_last_not_of(" \t");
    std::uint64_t value = 0;
    // Beyond 2^53 a double no longer holds every count exactly.
    if (!ParseWholeNumber(line.substr(first, last + 1 - first), std::uint64_t{1} << 53, value))
        return false;
    count = static_cast<double>(value);
    return true;
}

bool ParseDayText(std::string_view text, double& received, double& sent) {
    std::size_t pos = 0;
    std::string_view first, second;
    double r = 0.0, s = 0.0;
    if (!NextLine(text, pos, first) || !NextLine(text, pos, second) || !ParseDayCount(first, r) ||
        !ParseDayCount(second, s))
        return false;
    // The results are stored only after both lines parse, so a failure leaves received and sent
    // unchanged.
    received = r;
    sent = s;
    return true;
}

bool DayFileLine(std::string_view text, int number, std::string_view& line) {
    std::size_t pos = 0;
    for (int i = 1; i <= number; ++i)
        if (!NextLine(text, pos, line))
            return false;
    return true;
}

bool IsDayFileName(const CString& name) {
    // 21 is 7 for "darvik." plus 10 for the date plus 4 for ".txt"; the date is checked only for
    // digits and dashes, not for being a real day.
    if (name.GetLength() != 21 || name.Left(7) != "darvik." || name.Right(4) != ".txt")
        return false;
    const std::string date = name.Mid(7, 10).Str();
    for (std::size_t i = 0; i < date.size(); ++i)
        if ((i == 4 || i == 7) ? date[i] != '-' : !std::isdigit(static_cast<unsigned char>(date[i])))
            return false;
    return true;
}
