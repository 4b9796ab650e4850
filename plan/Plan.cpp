#include "plan/Plan.h"

#include "platform/afx/AfxProfile.h"
#include "text/Printable.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <strings.h>

const CPlanUnit CPlan::WINDOW_UNIT = {"MB", 1048576.0};

namespace {

const CPlanUnit UNITS[] = {
    {"MB", 1e6},        {"GB", 1e9},           {"TB", 1e12},
    {"MiB", 1048576.0}, {"GiB", 1073741824.0}, {"TiB", 1099511627776.0},
};
const CPlanUnit& BARE_UNIT = UNITS[3];

// Counts beyond 2^53 are not exact in a double: no limit may be larger.
constexpr double LARGEST_LIMIT = 9007199254740992.0;
constexpr std::size_t MAX_DIGITS = 18;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A decimal number as given: its digits as an integer, how many of them are decimals, and the
// number as shown (no leading zeros, no trailing zeros of the fraction).
struct CNumber {
    std::uint64_t mantissa = 0;
    int decimals = 0;
    std::string shown;

    double Value() const {
        double value = static_cast<double>(mantissa);
        for (int i = 0; i < decimals; ++i)
            value /= 10;
        return value;
    }
};

// Takes a number, digits with at most one decimal point among or around them, from the front
// of `text`, and the blanks after it; the rest of `text` is left in it.
bool TakeNumber(std::string_view& text, CNumber& number) {
    std::uint64_t& mantissa = number.mantissa;
    int& decimals = number.decimals;
    std::string& normalised = number.shown;
    mantissa = 0;
    decimals = 0;
    normalised.clear();
    std::size_t digits = 0, i = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            normalised += '.';
        } else if (c >= '0' && c <= '9') {
            if (mantissa == 0 && c == '0' && !point) // leading zeros carry nothing
                continue;
            if (++digits > MAX_DIGITS)
                return false;
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            decimals += point ? 1 : 0;
            normalised += c;
        } else {
            break;
        }
    }
    const bool anyDigit = text.substr(0, i).find_first_of("0123456789") != std::string_view::npos;
    text = Trim(text.substr(i));
    // Trailing zeros of the fraction and a bare point go from the shown number.
    if (point) {
        while (!normalised.empty() && normalised.back() == '0')
            normalised.pop_back();
        if (!normalised.empty() && normalised.back() == '.')
            normalised.pop_back();
    }
    if (normalised.empty() || normalised.front() == '.')
        normalised = "0" + normalised;
    return anyDigit;
}

} // namespace

CPlan CPlan::FromProfile(const char* fileName, std::vector<CString>& messages) {
    CPlan plan;
    char value[256];
    CString message;
    GetPrivateProfileStringA("Init", "Limit", "", value, sizeof value, fileName);
    if (!plan.SetLimit(value, message))
        messages.push_back(message);
    GetPrivateProfileStringA("Init", "Warn", "", value, sizeof value, fileName);
    if (!plan.SetWarn(value, message))
        messages.push_back(message);
    GetPrivateProfileStringA("Init", "Plan", "", value, sizeof value, fileName);
    if (!plan.SetName(value, message))
        messages.push_back(message);
    return plan;
}

bool CPlan::SetLimit(const CString& text, CString& message) {
    m_limit = 0.0;
    m_unit = &WINDOW_UNIT;
    m_limitNumber = "";
    std::string_view rest = Trim(text.GetString());
    if (rest.empty())
        return true;
    CNumber number;
    bool good = TakeNumber(rest, number);
    const CPlanUnit* unit = &BARE_UNIT;
    if (good && !rest.empty()) {
        unit = nullptr;
        for (const CPlanUnit& candidate : UNITS)
            if (rest.size() == std::string_view(candidate.name).size() &&
                strncasecmp(rest.data(), candidate.name, rest.size()) == 0)
                unit = &candidate;
        good = unit != nullptr;
    }
    // Whole bytes, exact: the mantissa times the unit, divided by the power of ten.
    unsigned __int128 bytes = 0;
    if (good) {
        bytes = static_cast<unsigned __int128>(number.mantissa) * static_cast<std::uint64_t>(unit->bytes);
        for (int i = 0; i < number.decimals; ++i)
            bytes /= 10;
        good = bytes <= static_cast<unsigned __int128>(LARGEST_LIMIT);
    }
    if (!good) {
        message.Format("Limit \"%s\" is not a volume such as 10 GB, 1.5 TiB or 500 (MiB): no plan is counted",
                       Printable(text.Str()).c_str());
        return false;
    }
    // A number above 0 that comes to less than a byte is a slip, never a wish for no plan.
    if (bytes == 0 && number.mantissa != 0) {
        message.Format("Limit \"%s\" is less than one byte: no plan is counted", text.GetString());
        return false;
    }
    if (bytes == 0)
        return true;
    m_limit = static_cast<double>(bytes);
    m_unit = unit;
    m_limitNumber = number.shown.c_str();
    return true;
}

bool CPlan::SetWarn(const CString& text, CString& message) {
    std::string_view rest = Trim(text.GetString());
    if (rest.empty()) {
        m_warn = DEFAULT_WARN;
        return true;
    }
    CNumber number;
    bool good = TakeNumber(rest, number);
    if (!rest.empty() && rest.front() == '%')
        rest.remove_prefix(1);
    const double share = number.Value();
    if (!good || !Trim(rest).empty() || share < 1.0 || share > 100.0) {
        message.Format("Warn \"%s\" is not a percentage from 1 to 100: the first warning stays at %g %%",
                       Printable(text.Str()).c_str(), m_warn);
        return false;
    }
    m_warn = share;
    return true;
}

bool CPlan::SetName(const CString& text, CString& message) {
    m_name = DEFAULT_NAME;
    const std::string_view name = Trim(text.GetString());
    if (name.empty())
        return true;
    // A label value may hold anything, but a plan's name is typed on several machines and in
    // queries: a short word of plain characters leaves nothing to mistype or escape.
    const bool good =
        name.size() <= MAX_NAME && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
        });
    if (!good) {
        message.Format("Plan \"%s\" is not a name of up to %zu letters, digits, \"-\", \"_\" or \".\": the "
                       "metrics name the plan \"%s\"",
                       Printable(text.Str()).c_str(), MAX_NAME, DEFAULT_NAME);
        return false;
    }
    m_name = std::string(name).c_str();
    return true;
}

CString CPlan::FormatLimit() const {
    if (!HasLimit())
        return "";
    return m_limitNumber + " " + m_unit->name;
}
