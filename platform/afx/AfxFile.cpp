/*
 * Maps the class library's file classes onto POSIX descriptors. CFile opens only regular files,
 * takes an flock for the share mode, and turns each failing call into a CFileException whose cause
 * comes from ERROR_CAUSES and whose message names the file, the cause and the system error.
 * CStdioFile adds a write buffer and a read buffer over the same descriptor, and SyncPosition,
 * FlushBuffer and DropReadBuffer keep the descriptor at the caller's logical position. CopyFileA
 * and MoveFileA report through FALSE and errno instead of throwing.
 */
#include "platform/afx/AfxFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Size of each read fill, and the level of buffered writes that triggers a flush.
constexpr std::size_t BUFFER_SIZE = 8192;
// The low bits of the open flags select read, write or both; SHARE_MASK picks out the share mode.
constexpr UINT ACCESS_MASK = 0x0003;
constexpr UINT SHARE_MASK = 0x0070;

struct ErrorCause {
    int osError;
    int cause;
};

// Searched in order by CauseOf; an errno not listed becomes genericException.
constexpr ErrorCause ERROR_CAUSES[] = {
    {ENOENT, CFileException::fileNotFound},
    {EACCES, CFileException::accessDenied},
    {EPERM, CFileException::accessDenied},
    {EROFS, CFileException::accessDenied},
    {ELOOP, CFileException::accessDenied}, // a symbolic link, refused by O_NOFOLLOW
    {EISDIR, CFileException::accessDenied},
    {ENXIO, CFileException::accessDenied}, // a FIFO without a reader, opened for writing
    {ETXTBSY, CFileException::accessDenied},
    {ENOTDIR, CFileException::badPath},
    {ENAMETOOLONG, CFileException::badPath},
    {EMFILE, CFileException::tooManyOpenFiles},
    {ENFILE, CFileException::tooManyOpenFiles},
    {ENOSPC, CFileException::diskFull},
    {EDQUOT, CFileException::diskFull},
    {EFBIG, CFileException::diskFull},
    {EWOULDBLOCK, CFileException::sharingViolation},
    {EIO, CFileException::hardIO},
    {EBADF, CFileException::invalidFile},
};

int CauseOf(int osError) {
    for (const ErrorCause& entry : ERROR_CAUSES) {
        if (entry.osError == osError)
            return entry.cause;
    }
    return CFileException::genericException;
}

// By cause, in the order of CFileException::Cause.
constexpr const char* CAUSE_TEXTS[] = {
    "Kein Fehler",
    "Fehler beim Dateizugriff",
    "Datei nicht gefunden",
    "Ungültiger Pfad",
    "Zu viele geöffnete Dateien",
    "Zugriff verweigert",
    "Ungültige Datei",
    "Das aktuelle Verzeichnis kann nicht entfernt werden",
    "Verzeichnis voll",
    "Positionierfehler",
    "Ein-/Ausgabefehler",
    "Freigabeverletzung",
    "Sperrverletzung",
    "Datenträger voll",
    "Dateiende erreicht",
};
static_assert(std::size(CAUSE_TEXTS) == CFileException::endOfFile + 1);

const char* CauseText(int cause) {
    // A cause out of range reads as the generic text rather than indexing past the table.
    return cause >= 0 && cause < static_cast<int>(std::size(CAUSE_TEXTS))
               ? CAUSE_TEXTS[cause]
               : CAUSE_TEXTS[CFileException::genericException];
}

void CloseDescriptor(int fd) {
    // Linux releases the descriptor even when close fails, so it is never retried.
    ::close(fd);
}

// Opens `name` as a regular file without following a symbolic link and without blocking on
// a FIFO; -1 with errno set otherwise.
int OpenRegular(const char* name, int flags) {
    int fd;
    do {
        // Retried only when a signal interrupts the open. O_NOFOLLOW turns a symbolic link into
        // ELOOP, and O_NONBLOCK keeps a FIFO from waiting for a partner.
        fd = ::open(name, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Anything other than a regular file, such as a directory, is refused with EACCES, which
    // CauseOf maps to accessDenied.
    int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EACCES;
    // Blocking again from here: O_NONBLOCK was only there so that a FIFO cannot hold the open.
    int status = error == 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (error == 0 && (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0))
        error = errno;
    // The descriptor is closed and errno set back to the first error, since close may change it.
    if (error != 0) {
        CloseDescriptor(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int LockFor(UINT flags) {
    UINT access = flags & ACCESS_MASK;
    // Exclusive and deny-read take an exclusive lock. Deny-write takes a shared lock when opening
    // for reading alone, so several readers can hold it while writers are kept out. Any other
    // share value takes no lock.
    switch (flags & SHARE_MASK) {
    case CFile::shareExclusive:
    case CFile::shareDenyRead:
        return LOCK_EX;
    case CFile::shareDenyWrite:
        return access == CFile::modeRead ? LOCK_SH : LOCK_EX;
    default:
        return 0;
    }
}

} // namespace

CFileException::CFileException(int cause, LONG osError, const char* fileName) : CException("") {
    Set(cause, osError, fileName);
}

void CFileException::Set(int cause, LONG osError, const char* fileName) {
    m_cause = cause;
    m_lOsError = osError;
    m_strFileName = fileName;
    // A missing data.txt with ENOENT gives "data.txt: ", then the not-found text, then the
    // system's text for ENOENT in parentheses.
    std::string message;
    if (!m_strFileName.IsEmpty())
        message = m_strFileName.Str() + ": ";
    message += CauseText(cause);
    if (osError != 0) {
        char buffer[256];
        // Uses the char* return of the GNU strerror_r, which may point into `buffer` or to a
        // static string.
        message += std::string(" (") + strerror_r(osError, buffer, sizeof buffer) + ")";
    }
    m_message = CString(std::move(message));
}

CFile::~CFile() {
    if (m_fd >= 0)
        CloseDescriptor(m_fd);
}

void CFile::Raise(int cause, int osError) const {
    throw CFileException(cause, osError, m_fileName);
}

BOOL CFile::Open(const char* fileName, UINT flags, CFileException* error) {
    // Reopening closes the previous descriptor first, even if the new open then fails.
    if (m_fd >= 0) {
        CloseDescriptor(m_fd);
        m_fd = -1;
    }
    // Open reports failure by its return value and fills in the optional `error`; it does not
    // throw.
    auto fail = [&](int cause, int osError) {
        if (error != nullptr)
            error->Set(cause, osError, fileName);
        return FALSE;
    };
    if (fileName == nullptr || *fileName == '\0')
        return fail(CFileException::badPath, ENOENT);

    int access = O_RDONLY;
    if ((flags & ACCESS_MASK) == modeWrite)
        access = O_WRONLY;
    else if ((flags & ACCESS_MASK) == modeReadWrite)
        access = O_RDWR;
    // Access bits other than write or read-write open read-only. modeCreate adds only O_CREAT
    // here.
    int fd = OpenRegular(fileName, access | ((flags & modeCreate) ? O_CREAT : 0));
    if (fd < 0)
        return fail(CauseOf(errno), errno);

    if (int lock = LockFor(flags); lock != 0) {
        int result;
        do {
            // With LOCK_NB, a lock held elsewhere fails at once with EWOULDBLOCK instead of
            // waiting, and is reported as sharingViolation.
            result = ::flock(fd, lock | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            int osError = errno;
            CloseDescriptor(fd);
            return fail(CFileException::sharingViolation, osError);
        }
    }
    // Emptied only now, under the lock: a refused opening leaves the holder's file whole.
    if ((flags & modeCreate) && !(flags & modeNoTruncate) && ::ftruncate(fd, 0) != 0) {
        int osError = errno;
        CloseDescriptor(fd);
        return fail(CauseOf(osError), osError);
    }
    // The object keeps the descriptor only once it is opened, locked and, if asked, emptied.
    m_fd = fd;
    m_fileName = fileName;
    return TRUE;
}

void CFile::Close() {
    if (m_fd < 0)
        return;
    int fd = m_fd;
    // Marked closed before close() is called, so a failure that throws still leaves the object
    // closed; EINTR is not raised.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        Raise(CauseOf(errno), errno);
}

void CFile::Flush() {
    if (m_fd < 0)
        Raise(CFileException::invalidFile, EBADF);
    if (::fsync(m_fd) != 0)
        Raise(CauseOf(errno), errno);
}

LONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (m_fd < 0)
        Raise(CFileException::invalidFile, EBADF);
    // Any `from` other than begin, current or end raises badSeek with EINVAL.
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : from == end ? SEEK_END : -1;
    if (whence < 0)
        Raise(CFileException::badSeek, EINVAL);
    off_t position = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (position < 0)
        Raise(CFileException::badSeek, errno);
    return position;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (m_fd < 0)
        Raise(CFileException::invalidFile, EBADF);
    auto* bytes = static_cast<char*>(buffer);
    UINT done = 0;
    // Loops over short reads until `count` bytes or end of file, so a result below `count` means
    // end of file.
    while (done < count) {
        ssize_t n = ::read(m_fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Raise(CauseOf(errno), errno);
        if (n == 0)
            break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count) {
    if (m_fd < 0)
        Raise(CFileException::invalidFile, EBADF);
    const auto* bytes = static_cast<const char*>(buffer);
    UINT done = 0;
    // Returns only when every byte is written; on a throw, part of the data may already be in the
    // file.
    while (done < count) {
        ssize_t n = ::write(m_fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Raise(CauseOf(errno), errno);
        if (n == 0) // no progress: nothing more fits
            Raise(CFileException::diskFull, ENOSPC);
        done += static_cast<UINT>(n);
    }
}

void CFile::SetLength(LONGLONG length) {
    if (m_fd < 0)
        Raise(CFileException::invalidFile, EBADF);
    SyncPosition();
    int result;
    do {
        result = ::ftruncate(m_fd, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        Raise(CauseOf(errno), errno);
}

LONGLONG CFile::GetLength() const {
    if (m_fd < 0)
        Raise(CFileException::invalidFile, EBADF);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        Raise(CauseOf(errno), errno);
    // The larger of the size on disk and PendingEnd, the end that bytes still waiting in a write
    // buffer will reach.
    return std::max<LONGLONG>(st.st_size, PendingEnd());
}

bool CFile::IsStillNamed() const {
    if (m_fd < 0)
        return false;
    struct stat open {
    }, named{};
    // A file deleted after opening has no links left, so it gives false.
    if (::fstat(m_fd, &open) != 0 || open.st_nlink == 0)
        return false;
    // The name must still lead to the same device and inode; after a rename over it or a
    // re-creation, the name points elsewhere.
    return ::stat(m_fileName, &named) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool CFile::HasOtherNames() const {
    struct stat open {};
    return m_fd >= 0 && ::fstat(m_fd, &open) == 0 && open.st_nlink > 1;
}

CStdioFile::~CStdioFile() {
    if (m_fd < 0)
        return;
    try {
        FlushBuffer();
    } catch (const CFileException&) {
        // A destructor cannot report; the file is closed by CFile's.
    }
}

BOOL CStdioFile::Open(const char* fileName, UINT flags, CFileException* error) {
    // A file already open is flushed first; a write error there is swallowed, since the new open
    // goes ahead regardless.
    if (IsOpen()) {
        try {
            FlushBuffer();
        } catch (const CFileException&) {
        }
    }
    m_writeBuffer.clear();
    m_readBuffer.clear();
    m_readPos = 0;
    // Text mode, with CR LF translation, unless typeBinary is given.
    m_text = !(flags & typeBinary);
    return CFile::Open(fileName, flags, error);
}

void CStdioFile::Close() {
    if (!IsOpen())
        return;
    try {
        // If the flush fails, the descriptor is still closed and the read buffer emptied before
        // the error goes on, so the object ends closed either way.
        FlushBuffer();
    } catch (const CFileException&) {
        CloseDescriptor(m_fd);
        m_fd = -1;
        m_readBuffer.clear();
        m_readPos = 0;
        throw;
    }
    m_readBuffer.clear();
    m_readPos = 0;
    CFile::Close();
}

void CStdioFile::Flush() {
    FlushBuffer();
    CFile::Flush();
}

LONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
    // Buffered writes reach the file and read-ahead is undone before the descriptor moves, so
    // offsets are the ones the caller sees.
    SyncPosition();
    return CFile::Seek(offset, from);
}

UINT CStdioFile::Read(void* buffer, UINT count) {
    auto* bytes = static_cast<char*>(buffer);
    UINT done = 0;
    while (done < count) {
        // Served from the read buffer, refilled in BUFFER_SIZE blocks; the loop stops short only
        // at end of file.
        if (m_readPos == m_readBuffer.size() && !FillBuffer())
            break;
        std::size_t n = std::min<std::size_t>(count - done, m_readBuffer.size() - m_readPos);
        std::memcpy(bytes + done, m_readBuffer.data() + m_readPos, n);
        m_readPos += n;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CStdioFile::Write(const void* buffer, UINT count) {
    if (m_fd < 0)
        Raise(CFileException::invalidFile, EBADF);
    // Read-ahead is given back first, so the bytes land at the caller's position rather than after
    // the buffered data.
    DropReadBuffer();
    m_writeBuffer.append(static_cast<const char*>(buffer), count);
    if (m_writeBuffer.size() >= BUFFER_SIZE)
        FlushBuffer();
}

void CStdioFile::WriteString(const char* text) {
    if (text == nullptr)
        return;
    if (!m_text) {
        Write(text, static_cast<UINT>(std::strlen(text)));
        return;
    }
    std::string translated;
    for (const char* p = text; *p != '\0'; ++p) {
        // In text mode each LF is written as CR LF: "a\nb" becomes "a\r\nb".
        if (*p == '\n')
            translated += '\r';
        translated += *p;
    }
    Write(translated.data(), static_cast<UINT>(translated.size()));
}

BOOL CStdioFile::ReadString(CString& line) {
    std::string& text = line.Str();
    text.clear();
    bool any = false;
    for (;;) {
        // FALSE only at end of file with nothing read; a last line without a newline still gives
        // TRUE, and the next call gives FALSE.
        if (m_readPos == m_readBuffer.size() && !FillBuffer())
            return any ? TRUE : FALSE;
        std::size_t newline = m_readBuffer.find('\n', m_readPos);
        if (newline == std::string::npos) {
            text.append(m_readBuffer, m_readPos, std::string::npos);
            m_readPos = m_readBuffer.size();
            any = true;
            continue;
        }
        // An empty line gives TRUE with an empty string. In binary mode, a CR before the LF stays
        // in the line.
        text.append(m_readBuffer, m_readPos, newline - m_readPos);
        m_readPos = newline + 1;
        // The CR of a CR LF may have come in the previous buffer; it is in `text` by now.
        if (m_text && !text.empty() && text.back() == '\r')
            text.pop_back();
        return TRUE;
    }
}

void CStdioFile::SyncPosition() {
    FlushBuffer();
    DropReadBuffer();
}

LONGLONG CStdioFile::PendingEnd() const {
    if (m_writeBuffer.empty())
        return 0;
    // Descriptor position plus held bytes: at offset 100 with 20 bytes held, the pending end is
    // 120. It is 0 when nothing is held or the position cannot be read.
    off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    return position < 0 ? 0 : position + static_cast<LONGLONG>(m_writeBuffer.size());
}

void CStdioFile::FlushBuffer() {
    if (m_writeBuffer.empty())
        return;
    // Dropped even when the write fails: part of it may be in the file already, and writing
    // it again later would put it there twice.
    std::string pending;
    pending.swap(m_writeBuffer);
    CFile::Write(pending.data(), static_cast<UINT>(pending.size()));
    pending.clear();
    // The emptied string goes back into m_writeBuffer, so its storage is reused by the next
    // writes.
    m_writeBuffer.swap(pending);
}

bool CStdioFile::FillBuffer() {
    // Pending writes go out first, so the read sees them and starts from the right position.
    FlushBuffer();
    m_readPos = 0;
    m_readBuffer.resize(BUFFER_SIZE);
    UINT n = 0;
    try {
        n = CFile::Read(m_readBuffer.data(), static_cast<UINT>(BUFFER_SIZE));
    } catch (const CFileException&) {
        m_readBuffer.clear();
        throw;
    }
    m_readBuffer.resize(n);
    return n > 0;
}

void CStdioFile::DropReadBuffer() {
    // 8192 bytes read ahead with 100 consumed move the descriptor back 8092 bytes.
    auto unread = static_cast<off_t>(m_readBuffer.size() - m_readPos);
    m_readBuffer.clear();
    m_readPos = 0;
    // The descriptor has read ahead; moved back so that it stands where the caller is.
    if (unread > 0 && ::lseek(m_fd, -unread, SEEK_CUR) < 0)
        Raise(CFileException::badSeek, errno);
}

BOOL CopyFileA(const char* existingFileName, const char* newFileName, BOOL failIfExists) {
    if (existingFileName == nullptr || newFileName == nullptr) {
        errno = EINVAL;
        return FALSE;
    }
    // Both ends open as regular files only, without following links. failIfExists makes the
    // creation exclusive, so an existing target fails with EEXIST.
    int source = OpenRegular(existingFileName, O_RDONLY);
    if (source < 0)
        return FALSE;
    int target = OpenRegular(newFileName, O_WRONLY | O_CREAT | (failIfExists ? O_EXCL : 0));
    if (target < 0) {
        int error = errno;
        CloseDescriptor(source);
        errno = error;
        return FALSE;
    }
    struct stat from {
    }, to{};
    bool ok = ::fstat(source, &from) == 0 && ::fstat(target, &to) == 0;
    // Same device and inode means both names are one file, for instance through a hard link.
    if (ok && from.st_dev == to.st_dev && from.st_ino == to.st_ino) {
        errno = EINVAL; // emptying the target would destroy the source
        ok = false;
    }
    // An exclusively created target is already empty; an existing one is cut to zero before
    // copying.
    ok = ok && (failIfExists || ::ftruncate(target, 0) == 0);

    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // Finishes short writes. A write of 0 bytes is treated as a full disk.
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t written = ::write(target, buffer + done, static_cast<std::size_t>(n - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written == 0)
                errno = ENOSPC;
            ok = written > 0;
            done += std::max<ssize_t>(written, 0);
        }
    }
    // The copy is as private as the file it copies, whatever the umask made of it.
    ok = ok && ::fchmod(target, from.st_mode & 07777) == 0 && ::fsync(target) == 0;
    // Saves the errno of the first failure before the closes can change it. A failing close of the
    // target counts only when everything else succeeded.
    int error = errno;
    CloseDescriptor(source);
    if (::close(target) != 0 && errno != EINTR && ok) {
        error = errno;
        ok = false;
    }
    if (!ok && failIfExists)
        ::unlink(newFileName); // the partial copy was created here
    errno = error;
    return ok ? TRUE : FALSE;
}

BOOL MoveFileA(const char* existingFileName, const char* newFileName) {
    if (existingFileName == nullptr || newFileName == nullptr) {
        errno = EINVAL;
        return FALSE;
    }
    // RENAME_NOREPLACE makes an existing target fail with EEXIST instead of being replaced.
    if (::renameat2(AT_FDCWD, existingFileName, AT_FDCWD, newFileName, RENAME_NOREPLACE) == 0)
        return TRUE;
    // Only EINVAL, the file system rejecting the flag, leads to the fallback; other errors are
    // final.
    if (errno != EINVAL)
        return FALSE;
    // A file system that cannot rename without replacing: a second name, then the first one
    // goes. link() refuses an existing name as the rename would.
    if (::link(existingFileName, newFileName) != 0)
        return FALSE;
    // If the old name cannot be removed, the new one is removed again, so the file keeps a single
    // name, and the first unlink's errno is reported.
    if (::unlink(existingFileName) != 0) {
        const int error = errno;
        ::unlink(newFileName);
        errno = error;
        return FALSE;
    }
    return TRUE;
}
