/*
 * Reads and writes a CAppsDay as a dated file in a directory, named by AppsFileName. The read is
 * bounded by APPS_FILE_MAX and parsed by CAppsDay::Parse; the write hands Format's text to
 * ReplaceByRename.
 */
#include "apps/AppsFile.h"

#include "accounting/dayfiles/FileRewrite.h"
#include "platform/afx/AfxFile.h"

namespace {

CString PathOf(const std::string& dir, const COleDateTime& date) {
    return CString(dir.c_str()) + "/" + AppsFileName(date);
}

} // namespace

CString AppsFileName(const COleDateTime& date) {
    return "darvik." + date.Format("%Y-%m-%d") + ".apps";
}

AppsFileStatus ReadAppsFile(const std::string& dir, const COleDateTime& date, CAppsDay& day) {
    CFile file;
    CFileException error;
    if (!file.Open(PathOf(dir, date), CFile::modeRead | CFile::shareDenyNone, &error))
        return error.m_cause == CFileException::fileNotFound ? APPS_MISSING : APPS_UNREADABLE;
    // One byte more than the bound is read, so a file beyond APPS_FILE_MAX shows as a size above
    // it and is rejected.
    std::string text(APPS_FILE_MAX + 1, '\0');
    try {
        std::size_t size = 0;
        while (size < text.size()) {
            const UINT n = file.Read(text.data() + size, static_cast<UINT>(text.size() - size));
            if (n == 0)
                break;
            size += n;
        }
        text.resize(size);
    } catch (const CFileException&) {
        return APPS_UNREADABLE;
    }
    if (text.size() > APPS_FILE_MAX || !day.Parse(text))
        return APPS_UNREADABLE;
    return APPS_FOUND;
}

bool WriteAppsFile(const std::string& dir, const COleDateTime& date, const CAppsDay& day) {
    return ReplaceByRename(PathOf(dir, date), day.Format().c_str());
}
