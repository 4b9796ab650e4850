#include "platform/afx/AfxString.h"

#include "platform/afx/AfxException.h"
#include "platform/afx/AfxResource.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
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
