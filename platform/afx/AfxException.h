#pragma once
// The class library's exception family: every exception carries the message that is shown
// when it escapes to the window layer.

#include "platform/afx/AfxString.h"

class CException {
public:
    explicit CException(CString message = "Unbekannter Fehler.");
    virtual ~CException() = default;

    // Copies the message into `buffer` (always terminated); false when there is none.
    virtual bool GetErrorMessage(char* buffer, unsigned maxLength) const;
    const CString& GetMessage() const { return m_message; }

protected:
    CString m_message;
};

// An invalid argument, such as an array index out of range.
class CInvalidArgException : public CException {
public:
    CInvalidArgException();
};

// Memory could not be allocated.
class CMemoryException : public CException {
public:
    CMemoryException();
};
