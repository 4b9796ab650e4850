#include "platform/afx/AfxString.h"

#include "platform/afx/AfxException.h"
#include "platform/afx/AfxResource.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <langinfo.h>
#include <strings.h>

namespace {

constexpr int FIXED_BUFFER = 256;
constexpr int MAX_FIXED_PRECISION = 40;
constexpr int MAX_EXACT_PRECISION = 17;

// Writes `value` with `precision` decimals as printf does, for a non-negative finite value
// below 2^53 and a precision up to MAX_EXACT_PRECISION; null for any other, or when it does
// not fit before `end`. The value is m * 2^e exactly; m * 10^precision fits in 128 bits, and
// shifting it right by -e with the bits shifted out rounded to nearest, ties to even, gives
// printf's digits in a few integer operations. Run twice a second on caches gone cold, this
// touches far less code and no tables, where to_chars costs several microseconds.
char* ExactFixed(char* next, char* end, double value, int precision) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>(bits >> 52);
    if (biased >= 1023 + 53 || precision > MAX_EXACT_PRECISION)
        return nullptr; // negative, too large, infinite or not a number
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | std::uint64_t{1} << 52;
    const int shift = (biased == 0 ? 1 : biased) - 1075; // value = mantissa * 2^shift, shift < 0
    std::uint64_t scale = 1;
    for (int i = 0; i < precision; ++i)
        scale *= 10;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * scale;
    unsigned __int128 rounded = 0;
    if (shift == 0) {
        rounded = scaled;
    } else if (-shift < 128) {
        const unsigned __int128 one = 1;
        const unsigned __int128 rest = scaled & ((one << -shift) - 1);
        const unsigned __int128 half = one << (-shift - 1);
        rounded = scaled >> -shift;
        if (rest > half || (rest == half && (rounded & 1) != 0))
            ++rounded;
    } // else below 2^-1074 * 2^120: rounds to 0
    if ((rounded >> 64) != 0)
        return nullptr;
    const auto digitsValue = static_cast<std::uint64_t>(rounded);
    const std::uint64_t whole = digitsValue / scale;
    std::uint64_t decimals = digitsValue % scale;
    char digits[24];
    int count = 0;
    for (std::uint64_t rest = whole; count == 0 || rest != 0; rest /= 10)
        digits[count++] = static_cast<char>('0' + rest % 10);
    if (end - next < count + (precision > 0 ? precision + 1 : 0))
        return nullptr;
    while (count > 0)
        *next++ = digits[--count];
    if (precision == 0)
        return next;
    *next++ = '.';
    for (int i = precision - 1; i >= 0; --i) {
        next[i] = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    return next + precision;
}

// A format of text, "%%" and "%f" / "%.Nf" conversions only (no flags, no width), as the
// display lines and the day files have, done with std::to_chars: the same digits as printf
// (both round the exact binary value to nearest, ties to even) at a third of vsnprintf's
// instructions. False for any other format, or a result of FIXED_BUFFER characters or more.
bool FormatFixed(const char* format, va_list args, char (&out)[FIXED_BUFFER], int& length) {
    // printf writes the locale's decimal point; to_chars always the point.
    if (nl_langinfo(RADIXCHAR)[0] != '.' || nl_langinfo(RADIXCHAR)[1] != '\0')
        return false;
    char* next = out;
    char* const end = out + FIXED_BUFFER - 1;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%' || p[1] == '%') {
            if (next == end)
                return false;
            *next++ = *p;
            p += *p == '%' ? 1 : 0;
            continue;
        }
        ++p;
        int precision = 6;
        if (*p == '.') {
            precision = 0;
            for (++p; *p >= '0' && *p <= '9'; ++p) {
                precision = precision * 10 + (*p - '0');
                if (precision > MAX_FIXED_PRECISION)
                    return false;
            }
        }
        if (*p != 'f')
            return false;
        const double value = va_arg(args, double);
        if (char* exact = ExactFixed(next, end, value, precision)) {
            next = exact;
            continue;
        }
        const std::to_chars_result written =
            std::to_chars(next, end, value, std::chars_format::fixed, precision);
        if (written.ec != std::errc())
            return false;
        next = written.ptr;
    }
    length = static_cast<int>(next - out);
    return true;
}

} // namespace

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
    // Built apart and taken only when whole: an argument may be this string's own text.
    char fixed[FIXED_BUFFER];
    int length = 0;
    va_list fixedArgs;
    va_copy(fixedArgs, args);
    const bool done = FormatFixed(format, fixedArgs, fixed, length);
    va_end(fixedArgs);
    if (done) {
        m_text.assign(fixed, static_cast<std::size_t>(length));
        return;
    }
    // One attempt into a small stack buffer covers almost every text; longer ones are sized
    // exactly by the first attempt.
    char small[256];
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) {
        m_text.clear();
        return;
    }
    if (static_cast<std::size_t>(needed) < sizeof small) {
        m_text.assign(small, static_cast<std::size_t>(needed));
        return;
    }
    m_text.resize(static_cast<std::size_t>(needed));
    std::vsnprintf(m_text.data(), m_text.size() + 1, format, args);
}

char CString::GetAt(int index) const {
    if (index < 0 || index >= GetLength())
        throw CInvalidArgException();
    return m_text[static_cast<std::size_t>(index)];
}

int CString::Compare(const char* other) const {
    int r = m_text.compare(other ? other : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* other) const {
    int r = strcasecmp(m_text.c_str(), other ? other : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::Find(char ch, int start) const {
    if (start < 0 || start > GetLength())
        return -1;
    auto pos = m_text.find(ch, static_cast<std::size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const char* text, int start) const {
    if (start < 0 || start > GetLength() || text == nullptr)
        return -1;
    auto pos = m_text.find(text, static_cast<std::size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char ch) const {
    auto pos = m_text.rfind(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(m_text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Left(int count) const {
    return Mid(0, count);
}

CString CString::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    return Mid(GetLength() - count, count);
}

CString& CString::operator=(const char* text) {
    m_text = text ? text : "";
    return *this;
}

CString& CString::operator+=(const CString& other) {
    m_text += other.m_text;
    return *this;
}

CString& CString::operator+=(const char* text) {
    if (text)
        m_text += text;
    return *this;
}

CString& CString::operator+=(char ch) {
    m_text += ch;
    return *this;
}

CString operator+(const CString& left, const CString& right) {
    return CString(left.Str() + right.Str());
}

CString operator+(const CString& left, const char* right) {
    CString result(left);
    result += right;
    return result;
}

CString operator+(const char* left, const CString& right) {
    return CString(left) + right;
}

bool operator==(const CString& left, const CString& right) {
    return left.Str() == right.Str();
}

bool operator==(const CString& left, const char* right) {
    return left.Compare(right) == 0;
}

BOOL CString::LoadString(UINT id) {
    const char* text = AfxFindString(id);
    m_text = text ? text : "";
    return text != nullptr;
}
