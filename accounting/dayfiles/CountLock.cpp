/*
 * Takes the count lock by opening the lock file for exclusive use and keeping it open in m_file; a
 * failed open keeps its OS error for UnavailableReason.
 */
#include "accounting/dayfiles/CountLock.h"

#include <cstring>

CCountLock::Result CCountLock::Take() {
    CFileException error;
    if (m_file.Open(FILE_NAME,
                    CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::shareExclusive,
                    &error))
        return TAKEN;
    m_error = static_cast<int>(error.m_lOsError);
    return error.m_cause == CFileException::sharingViolation ? HELD_ELSEWHERE : UNAVAILABLE;
}

CString CCountLock::UnavailableReason() const {
    char buffer[256];
    return strerror_r(m_error, buffer, sizeof buffer);
}
