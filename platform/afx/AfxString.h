#pragma once
// CString: the class library's byte string, with printf-style formatting and the searching,
// slicing and comparing the system uses. Positions and lengths are in bytes (the multibyte
// code page here is UTF-8, whose separators '\\', '/' and '.' never occur inside a character).

#include "platform/afx/WinTypes.h"

#include <cstdarg>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    CString(const char* text, int length) : m_text(text, static_cast<std::size_t>(length)) {}
    CString(std::string text) : m_text(std::move(text)) {}

    // Replaces the text with the printf-style formatting of the arguments.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const char* GetString() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }
    char GetAt(int index) const;

    // Byte-wise comparison and the case-insensitive one; <0, 0 or >0 as strcmp.
    int Compare(const char* other) const;
    int CompareNoCase(const char* other) const;

    // Positions of a character or text, -1 when absent.
    int Find(char ch, int start = 0) const;
    int Find(const char* text, int start = 0) const;
    int ReverseFind(char ch) const;

    // Slices; out-of-range arguments are clamped, as the class library does.
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;

    // Takes string `id` of the string table; false (and empty) when there is none.
    BOOL LoadString(UINT id);

    CString& operator=(const char* text);
    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);

    // The underlying buffer for callers that fill it directly.
    std::string& Str() { return m_text; }
    const std::string& Str() const { return m_text; }

private:
    std::string m_text;
};

CString operator+(const CString& left, const CString& right);
CString operator+(const CString& left, const char* right);
CString operator+(const char* left, const CString& right);
bool operator==(const CString& left, const CString& right);
bool operator==(const CString& left, const char* right);
