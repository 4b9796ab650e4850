#include "platform/afx/AfxString.h"

#include "platform/afx/AfxException.h"
#include "platform/afx/AfxResource.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <langinfo.h>
#include <strings.h>

namespace {

constexpr int FIXED_BUFFER = 256;
constexpr int MAX_FIXED_PRECISION = 40;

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
        const std::to_chars_result written =
            std::to_chars(next, end, va_arg(args, double), std::chars_format::fixed, precision);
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
