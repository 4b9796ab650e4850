#pragma once
// One program counts in a directory at a time: it holds a lock on "darvik.lock" in the
// working directory from before it reads anything until it ends. A second one refuses to
// start there, so no two programs ever rewrite each other's day files.

#include "platform/afx/AfxFile.h"

class CCountLock {
public:
    enum Result {
        TAKEN,
        HELD_ELSEWHERE, // another program counts in this directory
        UNAVAILABLE,    // no lock file can be made here (read-only or removed directory)
    };

    static constexpr const char* FILE_NAME = "darvik.lock";

    // Takes the lock without waiting for it.
    Result Take();
    // Why the lock file could not be made, after UNAVAILABLE: "Read-only file system".
    CString UnavailableReason() const;

private:
    CFile m_file; // the lock goes with the descriptor
    int m_error = 0;
};

// The exit status of a program that found another one counting in its directory; the user
// unit does not restart on it.
constexpr int EXIT_ANOTHER_COUNTS = 3;
