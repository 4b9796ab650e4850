#include "accounting/dayfiles/CountLock.h"

CCountLock::Result CCountLock::Take() {
    CFileException error;
    if (m_file.Open("darvik.lock",
                    CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::shareExclusive,
                    &error))
        return TAKEN;
    return error.m_cause == CFileException::sharingViolation ? HELD_ELSEWHERE : UNAVAILABLE;
}
