/*
 * Lists a directory's entries one by one and keeps those whose names match a shell-style pattern.
 * The directory stays open until Close, a new FindFile or destruction.
 */
#include "platform/afx/AfxFileFind.h"

#include <fnmatch.h>

CFileFind::~CFileFind() {
    Close();
}

BOOL CFileFind::FindFile(const char* pattern) {
    Close();
    CString full(pattern ? pattern : "*");
    int slash = full.ReverseFind('/');
    // "a/b*" searches "a" for "b*", "/x*" searches "/", and "x*" searches the working directory.
    CString directory = slash < 0 ? CString(".") : (slash == 0 ? CString("/") : full.Left(slash));
    m_pattern = full.Mid(slash + 1);
    m_dir = opendir(directory);
    return m_dir != nullptr;
}

BOOL CFileFind::FindNextFile() {
    if (m_dir == nullptr)
        return FALSE;
    while (dirent* entry = readdir(m_dir)) {
        // With FNM_PERIOD a leading dot matches only a literal dot, so "*" skips hidden names, "."
        // and "..".
        if (fnmatch(m_pattern, entry->d_name, FNM_PERIOD) == 0) {
            m_name = entry->d_name;
            return TRUE;
        }
    }
    return FALSE;
}

void CFileFind::Close() {
    if (m_dir != nullptr)
        closedir(m_dir);
    m_dir = nullptr;
}
