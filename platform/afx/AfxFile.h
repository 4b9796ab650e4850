#pragma once
// Files in the class library's form: CFile over a descriptor, and CStdioFile, a buffered text
// file. In text mode every line break is written as CR LF and CR LF reads as a line break.
// Share modes are advisory locks taken before the file is emptied, so an opening that is
// refused never harms the holder's file. Files are opened only as regular files, never through
// a symbolic link.

#include "platform/afx/AfxException.h"
#include "platform/afx/AfxString.h"
#include "platform/afx/WinTypes.h"

#include <string>

class CFileException : public CException {
public:
    enum Cause {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    CFileException(int cause = none, LONG osError = 0, const char* fileName = nullptr);

    // Sets cause, error and file name and rebuilds the message, which names the file and the
    // cause: "darvik.2011-01-14.txt: Datenträger voll (No space left on device)".
    void Set(int cause, LONG osError, const char* fileName);

    int m_cause = none;
    LONG m_lOsError = 0;
    CString m_strFileName;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    virtual ~CFile(); // closes without raising
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens `fileName` with `flags`; false on failure, with `error` (when given) filled in.
    // modeCreate creates the file and, without modeNoTruncate, empties it after the lock is
    // taken. Share modes: shareExclusive and shareDenyRead take an exclusive lock;
    // shareDenyWrite an exclusive lock when writing, a shared one when only reading;
    // shareDenyNone and shareCompat none. A lock held elsewhere refuses the opening at once.
    virtual BOOL Open(const char* fileName, UINT flags, CFileException* error = nullptr);
    // These raise CFileException on failure.
    virtual void Close();
    virtual void Flush();
    virtual LONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    void SetLength(LONGLONG length);
    LONGLONG GetLength() const;

    bool IsOpen() const { return m_fd >= 0; }
    // Whether the open file is still the one its name leads to: false once it was removed or
    // replaced, or its directory was removed, so that writing to it would reach no file.
    bool IsStillNamed() const;
    // Whether the open file has names besides this one (hard links): a write to it changes
    // the file under those names too.
    bool HasOtherNames() const;
    const CString& GetFilePath() const { return m_fileName; }

protected:
    [[noreturn]] void Raise(int cause, int osError) const;

    int m_fd = -1;
    CString m_fileName;

private:
    // Hooks for a buffering file: writes out what is pending and gives back read-ahead, so the
    // descriptor's position is the caller's (before SetLength); the end of the file that
    // pending writes reach (for GetLength).
    virtual void SyncPosition() {}
    virtual LONGLONG PendingEnd() const { return 0; }
};

class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    ~CStdioFile() override;

    BOOL Open(const char* fileName, UINT flags, CFileException* error = nullptr) override;
    void Close() override;
    // Puts the buffered text and the file's data on disk (write, then fsync).
    void Flush() override;
    LONGLONG Seek(LONGLONG offset, UINT from) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;

    // Writes `text`, each "\n" as CR LF in text mode.
    void WriteString(const char* text);
    // Reads the next line of any length without its line break; false at the end of the file.
    // The last line counts also without a final line break.
    BOOL ReadString(CString& line);

private:
    void SyncPosition() override;
    LONGLONG PendingEnd() const override;
    void FlushBuffer();
    bool FillBuffer();
    void DropReadBuffer();

    bool m_text = true;
    std::string m_writeBuffer;
    std::string m_readBuffer;
    std::size_t m_readPos = 0;
};

// Copies a file's bytes and its permissions to a new file; with `failIfExists` an existing
// target is left alone and the copy fails. Neither file is followed through a symbolic link.
BOOL CopyFileA(const char* existingFileName, const char* newFileName, BOOL failIfExists);
// Gives a file a new name in the same file system; fails, leaving both names alone,
// when the new name exists already.
BOOL MoveFileA(const char* existingFileName, const char* newFileName);
