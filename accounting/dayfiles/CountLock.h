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

    // Takes the lock without waiting for it.
    Result Take();

private:
    CFile m_file; // the lock goes with the descriptor
};

// The exit status of a program that found another one counting in its directory; the user
// unit does not restart on it.
constexpr int EXIT_ANOTHER_COUNTS = 3;
