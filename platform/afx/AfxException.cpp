/*
 * Builds exception messages and copies them out; the derived classes differ only in their fixed
 * message.
 */
#include "platform/afx/AfxException.h"

#include <cstring>

CException::CException(CString message) : m_message(std::move(message)) {}

bool CException::GetErrorMessage(char* buffer, unsigned maxLength) const {
    if (buffer == nullptr || maxLength == 0)
        return false;
    // Truncates to fit: a 10-byte message in a 4-byte buffer gives its first 3 bytes.
    std::size_t n = std::min<std::size_t>(maxLength - 1, m_message.GetLength());
    std::memcpy(buffer, m_message.GetString(), n);
    buffer[n] = '\0';
    return !m_message.IsEmpty();
}

CInvalidArgException::CInvalidArgException() : CException("Ungültiges Argument.") {}

CMemoryException::CMemoryException() : CException("Nicht genügend Arbeitsspeicher.") {}
