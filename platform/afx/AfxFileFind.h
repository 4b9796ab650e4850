#pragma once
// Finding files by a name pattern ("darvik.*.txt", with * and ? as wildcards) in a directory.

#include "platform/afx/AfxString.h"
#include "platform/afx/WinTypes.h"

#include <dirent.h>

class CFileFind {
public:
    CFileFind() = default;
    ~CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Starts a search for `pattern`, a directory part followed by a name pattern (no directory:
    // the working directory); false when the directory cannot be read.
    BOOL FindFile(const char* pattern = "*");
    // Moves to the next match; false when there is none left.
    BOOL FindNextFile();
    // The name of the current match, without directory.
    CString GetFileName() const { return m_name; }
    void Close();

private:
    DIR* m_dir = nullptr;
    CString m_pattern;
    CString m_name;
};
