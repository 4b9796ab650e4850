/*
 * Writes text into files either over an open file or through a temporary file renamed over the
 * target; WriteAll serves the second way by repeating partial writes.
 */
#include "accounting/dayfiles/FileRewrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

void RewriteInPlace(CStdioFile& file, const CString& text) {
    file.SeekToBegin();
    file.WriteString(text);
    // Cutting at the position after the write removes an older, longer tail: 20 old bytes and 12
    // new leave 12. The cut follows the write, so the file is never empty in between.
    file.SetLength(file.Seek(0, CFile::current));
    file.Flush();
}

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A write interrupted by a signal is retried; a return of 0 or any other error fails.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool ReplaceByRename(const CString& path, const CString& text) {
    const std::string target = path.Str();
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // The temporary file lies in the target's directory, so the rename stays within one file
    // system; mkostemp replaces the X's.
    std::string temp = dir + "." + name + ".tmpXXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file 0600; a metrics or state file is read by others as a file
    // that the user's umask would make.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask can be read only by setting it, so it is set to 0 and restored at once; with umask
    // 022 the file gets mode 0644.
    const bool written = ::fchmod(fd, 0666 & ~mask) == 0 &&
                         WriteAll(fd, text.GetString(), text.GetLength()) && ::fsync(fd) == 0;
    // close is checked as well, since a write error may show only there; on any failure the
    // temporary file is removed.
    if (::close(fd) != 0 || !written || std::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno; // what failed, for the caller's message
        ::unlink(temp.c_str());
        // unlink may change errno, so the saved value is put back.
        errno = error;
        return false;
    }
    return true;
}
