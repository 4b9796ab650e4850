/*
 * Tests of CFile and CStdioFile on POSIX, each run in its own temporary directory from the
 * FileTest fixture. They cover text-mode line-ending translation, truncation rules, line reading,
 * buffering, the shared position, share modes, refusal of non-regular files, error reporting
 * through CFileException, and CopyFileA, MoveFileA and HasOtherNames. ReadAll and WriteAll use
 * standard streams, so the bytes on disk are checked apart from the classes under test. Error
 * messages are expected as path, colon, a German text and the system's wording in parentheses. The
 * disk-full test needs root; it makes a detached tmpfs and enters it through WorkingDirectory, so
 * no system mount changes.
 */
#include "platform/afx/AfxFile.h"

#include "tests/support/Requirements.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The two lines as text mode writes them: 9 plus 7 bytes, 16 in all.
constexpr const char* DAY = "1234567\r\n89012\r\n";
// Creates the file when it is missing but keeps any content, and refuses other writers while the
// file is open.
constexpr UINT WRITER =
    CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::shareDenyWrite;

// A fresh directory per test, removed with everything in it afterwards.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable buffer; the
        // result names a directory that no other test shares.
        std::string pattern = (fs::temp_directory_path() / "darvik-file-XXXXXX").string();
        // An ASSERT in SetUp ends the test before its body when no directory could be made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        // Removal errors are swallowed so that cleanup never turns a passing test into a failing
        // one.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::string PathOf(const char* name) const { return (m_dir / name).string(); }

    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteAll(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }
    static std::vector<std::string> ReadLines(const std::string& path, UINT flags = 0) {
        std::vector<std::string> lines;
        CStdioFile file;
        // The sentinel makes a failed opening show up as an unequal list rather than as an empty
        // one that could match.
        if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite | flags))
            return {"<not opened>"};
        // The string starts non-empty so that the check below proves the final, failing ReadString
        // empties it.
        CString line("stale");
        while (file.ReadString(line))
            lines.push_back(line.Str());
        EXPECT_STREQ(line, "") << "after the last line";
        // Reading past the end must keep failing rather than start over.
        EXPECT_FALSE(file.ReadString(line)) << "again after the end";
        return lines;
    }

    fs::path m_dir;
};

// A tmpfs of the given size attached nowhere (the new mount API's fsmount): no mount of the
// system changes, and it goes when its last descriptor closes. Returns its descriptor, or -1
// with `failure` naming the call that failed and its errno.
int DetachedTmpfs(const char* size, std::string& failure) {
    // The message is built from errno at once, before close or another call can change it; the -1
    // is returned only on the first early exit.
    const auto failed = [&failure](const char* call) {
        failure = std::string(call) + ": " + std::strerror(errno);
        return -1;
    };
    const int context = fsopen("tmpfs", FSOPEN_CLOEXEC);
    if (context < 0)
        return failed("fsopen(tmpfs)");
    // disk keeps -1 unless fsmount is reached, and a failing fsmount stores its own negative
    // result.
    int disk = -1;
    if (fsconfig(context, FSCONFIG_SET_STRING, "size", size, 0) != 0)
        failed("fsconfig(size)");
    else if (fsconfig(context, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) != 0)
        failed("fsconfig(create)");
    else if ((disk = fsmount(context, FSMOUNT_CLOEXEC, 0)) < 0)
        failed("fsmount");
    // The configuration context is closed on every path, leaving at most the mount's descriptor
    // open.
    close(context);
    return disk;
}

// Makes a directory, given by its descriptor, the working directory for as long as it lives.
class WorkingDirectory {
public:
    // m_former is set by its default initializer before this body runs, so the body can test
    // whether opening the current directory worked.
    WorkingDirectory(int directory, std::string& failure) {
        if (m_former < 0)
            failure = std::string("open(.): ") + std::strerror(errno);
        else if (fchdir(directory) != 0)
            failure = std::string("fchdir: ") + std::strerror(errno);
    }
    // The process returns to the former directory only if it was opened; a failed fchdir is
    // reported without stopping the destructor.
    ~WorkingDirectory() {
        if (m_former >= 0) {
            EXPECT_EQ(fchdir(m_former), 0) << std::strerror(errno);
            close(m_former);
        }
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    // O_PATH opens the directory only as a reference for fchdir, without needing read permission
    // on it.
    int m_former = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F(FileTest, WritesADayAsTwoCrLfLines) {
    std::string path = PathOf("darvik.2011-01-14.txt");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite));
    // Text mode writes each LF as CR LF, which is how the 14 characters become the 16 bytes of
    // DAY.
    file.WriteString("1234567\n");
    file.WriteString("89012\n");
    // The lines are still buffered, yet GetLength already counts them.
    EXPECT_EQ(file.GetLength(), 16) << "the buffered lines count";
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadAll(path), DAY);
}

TEST_F(FileTest, OnlyCreateWithoutNoTruncateEmptiesTheFile) {
    struct Row {
        const char* name;
        UINT flags;
        const char* content;
    };
    // Only modeCreate without modeNoTruncate truncates, whatever the share mode; opening only for
    // reading or writing keeps all 16 bytes.
    const Row rows[] = {
        {"create", CFile::modeCreate | CFile::modeWrite, ""},
        {"create, exclusive", CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive, ""},
        {"create, no truncate", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite, DAY},
        {"write", CFile::modeWrite, DAY},
        {"read", CFile::modeRead, DAY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = PathOf("day.txt");
        WriteAll(path, DAY);
        CStdioFile file;
        ASSERT_TRUE(file.Open(path.c_str(), row.flags));
        EXPECT_EQ(file.GetLength(), static_cast<LONGLONG>(std::strlen(row.content)));
        file.Close();
        EXPECT_EQ(ReadAll(path), row.content);
    }
    // modeNoTruncate still creates a missing file, empty.
    CFile created;
    ASSERT_TRUE(created.Open(PathOf("new.txt").c_str(),
                             CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
    EXPECT_EQ(created.GetLength(), 0);
    EXPECT_TRUE(fs::is_regular_file(PathOf("new.txt")));
}

TEST_F(FileTest, ReadStringSplitsLinesAtCrLfAndLf) {
    struct Row {
        const char* name;
        std::string content;
        Lines lines;
    };
    // LF and CR LF both end a line, a CR that is not followed by LF stays in the line, and a last
    // line without a break is still returned. In CR CR LF only the final pair ends the line, which
    // leaves a trailing CR.
    const Row rows[] = {
        {"day file", DAY, {"1234567", "89012"}},
        {"LF lines", "1234567\n89012\n", {"1234567", "89012"}},
        {"mixed", "a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"empty lines", "a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
        {"last line without break", "1234567\r\n89012", {"1234567", "89012"}},
        {"only a break", "\r\n", {""}},
        {"lone CR stays", "a\rb\r\n\r", {"a\rb", "\r"}},
        {"CR CR LF", "a\r\r\n", {"a\r"}},
        {"empty file", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = PathOf("lines.txt");
        WriteAll(path, row.content);
        EXPECT_EQ(ReadLines(path), row.lines);
    }
}

TEST_F(FileTest, ReadStringReadsLinesOfAnyLength) {
    // Lengths around buffer sizes put the CR of a CR LF at the end of one read and its LF at
    // the start of the next.
    for (std::size_t length : {1u, 4095u, 4096u, 8191u, 8192u, 65535u, 65536u, 100000u}) {
        SCOPED_TRACE(length);
        std::string path = PathOf("long.txt");
        std::string line(length, 'x');
        line[0] = 'a';
        line[length - 1] = 'z';
        WriteAll(path, line + "\r\nnext\r\n" + line);
        // Each line must come back whole on both sides of the short line, with no CR left over
        // from a pair split across two reads.
        EXPECT_EQ(ReadLines(path), (Lines{line, "next", line}));
    }
}

TEST_F(FileTest, BinaryModeKeepsTheBytes) {
    std::string path = PathOf("binary.txt");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
    file.WriteString("a\nb\r\n");
    file.Close();
    EXPECT_EQ(ReadAll(path), "a\nb\r\n");
    // Binary mode translates nothing: the write keeps the lone LF, and the read splits only at LF,
    // so the second line keeps its CR.
    EXPECT_EQ(ReadLines(path, CFile::typeBinary), (Lines{"a", "b\r"}));
}

TEST_F(FileTest, RewritingFromTheBeginningLeavesTheOldTail) {
    std::string path = PathOf("day.txt");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), WRITER));
    file.WriteString("1234567\n89012\n");
    file.Flush();
    file.SeekToBegin();
    file.WriteString("12\n3\n");
    file.Close();
    // The 7 new bytes overwrite the first 7 of the 16. Bytes 7 and 8 (the CR LF of the old first
    // line) and the whole old second line remain, which reads back as an extra empty line.
    EXPECT_EQ(ReadAll(path), "12\r\n3\r\n\r\n89012\r\n");

    // The next pass reads both lines back and writes longer counts over them.
    ASSERT_TRUE(file.Open(path.c_str(), WRITER));
    CString received, sent;
    ASSERT_TRUE(file.ReadString(received));
    ASSERT_TRUE(file.ReadString(sent));
    EXPECT_STREQ(received, "12");
    EXPECT_STREQ(sent, "3");
    // Seek returns the new position, 0 here.
    EXPECT_EQ(file.Seek(0, CFile::begin), 0);
    file.WriteString("123456789\n8901234\n");
    file.Close();
    // The 20 bytes written cover all 16 old ones, so no old tail remains.
    EXPECT_EQ(ReadAll(path), "123456789\r\n8901234\r\n");
}

TEST_F(FileTest, ReadingAndWritingShareOnePosition) {
    std::string path = PathOf("day.txt");
    WriteAll(path, "aaa\r\nbbb\r\n");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), WRITER));
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    file.WriteString("ccc\n"); // after the first line, though the whole file was read ahead
    EXPECT_EQ(file.Seek(0, CFile::current), 10);
    file.SeekToBegin();
    file.WriteString("x\n"); // pending until the next read
    ASSERT_TRUE(file.ReadString(line));
    // "x" and its CR LF covered bytes 0 to 2; reading resumes at 3, where the CR LF left from the
    // "aaa" line gives an empty line, and then "ccc" follows.
    EXPECT_STREQ(line, "");
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_STREQ(line, "ccc");
    EXPECT_FALSE(file.ReadString(line));
    file.Close();
    EXPECT_EQ(ReadAll(path), "x\r\n\r\nccc\r\n");
}

TEST_F(FileTest, SetLengthAndGetLengthSeePendingWrites) {
    std::string path = PathOf("day.txt");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), WRITER));
    file.WriteString("abcdef");
    EXPECT_EQ(file.GetLength(), 6);
    // The pending 6 bytes are written before the file is cut, so the length drops from 6 to 2 and
    // the first two bytes survive.
    file.SetLength(2);
    EXPECT_EQ(file.GetLength(), 2);
    file.Close();
    EXPECT_EQ(ReadAll(path), "ab");
}

TEST_F(FileTest, FlushPutsBothLinesInTheFileWhileItStaysOpen) {
    std::string path = PathOf("day.txt");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), WRITER));
    file.WriteString("1234567\n");
    file.WriteString("89012\n");
    file.Flush();
    // ReadAll opens the file separately, so the bytes must have reached the file and not only a
    // buffer.
    EXPECT_EQ(ReadAll(path), DAY);
    EXPECT_TRUE(file.IsOpen());
}

TEST_F(FileTest, ShareModesRefuseConflictingOpeningsWithoutHarm) {
    struct Row {
        const char* name;
        UINT holder;
        UINT second;
        bool opens;
    };
    const UINT reader = CFile::modeRead | CFile::shareDenyWrite;
    const Row rows[] = {
        {"writer refuses a writer", WRITER, CFile::modeWrite | CFile::shareDenyWrite, false},
        {"writer refuses an emptying writer", WRITER,
         CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, false},
        {"writer refuses an exclusive reader", WRITER, CFile::modeRead | CFile::shareExclusive, false},
        {"writer refuses a deny-write reader", WRITER, reader, false},
        {"writer admits a deny-none reader", WRITER, CFile::modeRead | CFile::shareDenyNone, true},
        {"exclusive refuses a deny-read reader", CFile::modeReadWrite | CFile::shareExclusive,
         CFile::modeRead | CFile::shareDenyRead, false},
        {"reader admits a reader", reader, reader, true},
        {"reader refuses a writer", reader, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite,
         false},
        {"deny-none admits an exclusive writer", CFile::modeReadWrite | CFile::shareDenyNone,
         CFile::modeWrite | CFile::shareExclusive, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = PathOf("day.txt");
        WriteAll(path, DAY);
        CStdioFile holder;
        ASSERT_TRUE(holder.Open(path.c_str(), row.holder));
        CStdioFile second;
        CFileException error;
        // Open must return exactly TRUE or FALSE.
        EXPECT_EQ(second.Open(path.c_str(), row.second, &error), row.opens ? TRUE : FALSE);
        EXPECT_EQ(second.IsOpen(), row.opens);
        if (!row.opens) {
            // A refused opening reports sharingViolation, and its message includes the path and
            // the German text for it.
            EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
            EXPECT_NE(error.GetMessage().Find(path.c_str()), -1) << error.GetMessage().GetString();
            EXPECT_NE(error.GetMessage().Find("Freigabeverletzung"), -1) << error.GetMessage().GetString();
        }
        // No refused opening, even one with modeCreate that would truncate, may change the
        // content.
        EXPECT_EQ(ReadAll(path), DAY);
        second.Close();
        holder.Close();
        CFile after;
        // Once the holder is closed the same flags succeed, so the refusal came from the holder's
        // share mode alone.
        EXPECT_TRUE(after.Open(path.c_str(), row.second)) << "once the holder has closed";
    }
}

TEST_F(FileTest, OpensOnlyRegularFiles) {
    std::string target = PathOf("target.txt");
    WriteAll(target, DAY);
    // Symbolic links (even one to a regular file), a dangling link, a FIFO and a directory must
    // all be refused.
    ASSERT_EQ(symlink(target.c_str(), PathOf("link.txt").c_str()), 0);
    ASSERT_EQ(symlink(PathOf("nowhere.txt").c_str(), PathOf("dangling.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0666), 0);
    ASSERT_EQ(mkdir(PathOf("dir").c_str(), 0777), 0);

    struct Row {
        const char* name;
        UINT flags;
    };
    const Row rows[] = {
        {"link.txt", CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite},
        {"link.txt", CFile::modeRead},
        {"dangling.txt", CFile::modeCreate | CFile::modeWrite},
        {"fifo", CFile::modeRead}, // would block without O_NONBLOCK
        {"fifo", CFile::modeWrite},
        {"fifo", CFile::modeCreate | CFile::modeReadWrite},
        {"dir", CFile::modeRead},
        {"dir", CFile::modeWrite},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << " flags " << row.flags);
        CStdioFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(PathOf(row.name).c_str(), row.flags, &error));
        EXPECT_FALSE(file.IsOpen());
        // Either cause is accepted for these kinds of file.
        EXPECT_TRUE(error.m_cause == CFileException::accessDenied ||
                    error.m_cause == CFileException::invalidFile)
            << error.GetMessage().GetString();
    }
    // The link's target was neither truncated nor written, and the dangling link did not create
    // its target.
    EXPECT_EQ(ReadAll(target), DAY);
    EXPECT_FALSE(fs::exists(PathOf("nowhere.txt")));
}

TEST_F(FileTest, FailedOpeningsNameTheCauseAndLeaveTheFileClosed) {
    std::string regular = PathOf("regular.txt");
    WriteAll(regular, DAY);
    struct Row {
        std::string path;
        UINT flags;
        int cause;
        const char* text;
    };
    // A missing file or directory is fileNotFound; a regular file used as a directory, or a
    // 300-character name part, is badPath.
    const Row rows[] = {
        {PathOf("missing.txt"), CFile::modeRead, CFileException::fileNotFound, "Datei nicht gefunden"},
        {PathOf("gone/day.txt"), CFile::modeCreate | CFile::modeWrite, CFileException::fileNotFound,
         "Datei nicht gefunden"},
        {regular + "/day.txt", CFile::modeCreate | CFile::modeWrite, CFileException::badPath,
         "Ungültiger Pfad"},
        {PathOf(std::string(300, 'n').c_str()), CFile::modeCreate | CFile::modeWrite, CFileException::badPath,
         "Ungültiger Pfad"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        CFile file;
        // Each row starts with the object open on a regular file, so the checks below show that a
        // failed Open leaves it closed.
        ASSERT_TRUE(file.Open(regular.c_str(), CFile::modeRead));
        CFileException error;
        EXPECT_FALSE(file.Open(row.path.c_str(), row.flags, &error));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(error.m_cause, row.cause);
        EXPECT_EQ(error.m_strFileName.Str(), row.path);
        // The message must begin with the path, the German text and an opening parenthesis; the
        // system's wording follows.
        EXPECT_EQ(error.GetMessage().Str().rfind(row.path + ": " + row.text + " (", 0), 0u)
            << error.GetMessage().GetString();
        // Without an exception object the failure shows only in the return value.
        EXPECT_FALSE(file.Open(row.path.c_str(), row.flags)) << "without an exception object";
    }
}

TEST_F(FileTest, CreatingInARemovedWorkingDirectoryFails) {
    fs::path former = fs::current_path();
    fs::path dir = m_dir / "removed";
    fs::create_directory(dir);
    fs::current_path(dir);
    // The directory is removed while it is still current, so a relative path resolves nowhere.
    fs::remove(dir);
    CStdioFile file;
    CFileException error;
    BOOL opened = file.Open("darvik.2011-01-14.txt", CFile::modeCreate | CFile::modeWrite, &error);
    // The former directory is restored before any expectation, so the process does not stay in a
    // removed directory.
    fs::current_path(former);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    // The message begins with the name as it was given, not with an absolute path.
    EXPECT_EQ(error.GetMessage().Find("darvik.2011-01-14.txt: "), 0) << error.GetMessage().GetString();
}

TEST_F(FileTest, OperationsRaiseCFileExceptionNamingTheFile) {
    std::string path = PathOf("day.txt");
    CFile file;
    char byte = 0;
    // A closed CFile throws on Read and Write instead of returning an error.
    EXPECT_THROW(file.Read(&byte, 1), CFileException) << "closed";
    EXPECT_THROW(file.Write("x", 1), CFileException) << "closed";
    ASSERT_TRUE(file.Open(path.c_str(), WRITER));
    try {
        // A position before the beginning gives badSeek with EINVAL as the system error.
        file.Seek(-1, CFile::begin);
        ADD_FAILURE() << "a seek before the beginning succeeded";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_cause, CFileException::badSeek);
        EXPECT_EQ(error.m_lOsError, EINVAL);
        EXPECT_EQ(error.GetMessage().Find(path.c_str()), 0) << error.GetMessage().GetString();
    }
    CFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_THROW(reader.Write("x", 1), CFileException) << "opened for reading only";
}

TEST_F(FileTest, AWriteBeyondTheFileSizeLimitRaises) {
    // RLIMIT_FSIZE makes write fail with EFBIG, with no root needed.
    std::string path = PathOf("darvik.2011-01-14.txt");
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    rlimit former{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &former), 0);
    // Going over RLIMIT_FSIZE also sends SIGXFSZ, whose default action ends the process; ignoring
    // it lets write fail with EFBIG instead.
    auto formerSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = former;
    limit.rlim_cur = 4096;
    // Only the soft limit is lowered, so the former value can be set back.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string block(10000, 'x');
    std::string message;
    try {
        file.Write(block.data(), static_cast<UINT>(block.size()));
    } catch (const CFileException& error) {
        message = error.GetMessage().Str();
        EXPECT_EQ(error.m_lOsError, EFBIG);
    }
    // The limit and the signal are restored before the expectations, whatever the write did.
    setrlimit(RLIMIT_FSIZE, &former);
    std::signal(SIGXFSZ, formerSignal);
    EXPECT_EQ(message.rfind(path + ": Datenträger voll (", 0), 0u) << message;
    // The write filled the file up to the 4096-byte limit before it failed, and that part stays.
    EXPECT_EQ(file.GetLength(), 4096) << "the part that fitted was written";
}

TEST_F(FileTest, AFullDiskRaisesOnWriteAndOnClose) {
    DARVIK_REQUIRE(geteuid() == 0 ? std::string() : "needs root to mount a tmpfs");
    std::string failure;
    const int disk = DetachedTmpfs("64k", failure);
    ASSERT_GE(disk, 0) << failure;
    {
        // The guard makes the tmpfs the working directory, so the relative names below are created
        // on it.
        WorkingDirectory inDisk(disk, failure);
        ASSERT_TRUE(failure.empty()) << failure;
        CStdioFile file;
        CFile filler;
        ASSERT_TRUE(file.Open("darvik.2011-01-14.txt", WRITER));
        ASSERT_TRUE(filler.Open("filler", WRITER));
        // These 16 bytes stay in the buffer while the filler takes all the space.
        file.WriteString("1234567\n89012\n");
        std::string block(1 << 20, 'x');
        try {
            filler.Write(block.data(), static_cast<UINT>(block.size()));
            ADD_FAILURE() << "1 MiB fitted on a 64 KiB disk";
        } catch (const CFileException& error) {
            EXPECT_STREQ(error.GetMessage(), "filler: Datenträger voll (No space left on device)");
            EXPECT_EQ(error.m_lOsError, ENOSPC);
        }
        try {
            // Close writes the buffered lines, finds no space and throws, naming the file as it
            // was opened.
            file.Close();
            ADD_FAILURE() << "the buffered lines were written to a full disk";
        } catch (const CFileException& error) {
            EXPECT_STREQ(error.GetMessage(),
                         "darvik.2011-01-14.txt: Datenträger voll (No space left on device)");
            EXPECT_EQ(error.m_lOsError, ENOSPC);
        }
        EXPECT_FALSE(file.IsOpen()) << "a failed close still closes";
    }
    // The guard's scope has ended, so the working directory is already back when the last
    // descriptor of the tmpfs closes and the tmpfs goes.
    close(disk);
}

TEST_F(FileTest, CopyFileCopiesRegularFilesOnly) {
    std::string source = PathOf("day.txt");
    std::string copy = PathOf("copy.txt");
    WriteAll(source, DAY);

    // With TRUE an existing target is refused and left as it was, even a longer one; with FALSE it
    // is replaced wholly.
    EXPECT_TRUE(CopyFileA(source.c_str(), copy.c_str(), TRUE));
    EXPECT_EQ(ReadAll(copy), DAY);
    EXPECT_FALSE(CopyFileA(source.c_str(), copy.c_str(), TRUE)) << "the target exists";
    WriteAll(copy, "a longer earlier content\r\n");
    EXPECT_FALSE(CopyFileA(source.c_str(), copy.c_str(), TRUE));
    EXPECT_EQ(ReadAll(copy), "a longer earlier content\r\n");
    EXPECT_TRUE(CopyFileA(source.c_str(), copy.c_str(), FALSE));
    EXPECT_EQ(ReadAll(copy), DAY);

    EXPECT_FALSE(CopyFileA(source.c_str(), source.c_str(), FALSE)) << "onto itself";
    EXPECT_EQ(ReadAll(source), DAY);

    std::string other = PathOf("other.txt");
    WriteAll(other, "other\r\n");
    ASSERT_EQ(symlink(other.c_str(), PathOf("link.txt").c_str()), 0);
    // A symbolic link is refused as the source, and no target is made; it is also refused as the
    // target, and the file it points to keeps its content.
    EXPECT_FALSE(CopyFileA(PathOf("link.txt").c_str(), PathOf("fromlink.txt").c_str(), FALSE));
    EXPECT_FALSE(fs::exists(PathOf("fromlink.txt")));
    EXPECT_FALSE(CopyFileA(source.c_str(), PathOf("link.txt").c_str(), FALSE));
    EXPECT_EQ(ReadAll(other), "other\r\n");
    EXPECT_FALSE(CopyFileA(PathOf("missing.txt").c_str(), PathOf("new.txt").c_str(), FALSE));
    EXPECT_FALSE(fs::exists(PathOf("new.txt")));

    // A larger file must copy whole, replacing the shorter copy.
    std::string big(100000, 'b');
    WriteAll(source, big);
    EXPECT_TRUE(CopyFileA(source.c_str(), copy.c_str(), FALSE));
    EXPECT_EQ(ReadAll(copy), big);
}

TEST_F(FileTest, AFileWithAHardLinkHasOtherNames) {
    const std::string path = PathOf("darvik.warnings");
    WriteAll(path, DAY);
    CFile file;
    EXPECT_FALSE(file.HasOtherNames()) << "not open";
    ASSERT_TRUE(file.Open(path.c_str(), WRITER));
    EXPECT_FALSE(file.HasOtherNames());
    // A second hard link raises the link count, and HasOtherNames follows the count while the file
    // stays open.
    ASSERT_EQ(link(path.c_str(), PathOf("second.txt").c_str()), 0);
    EXPECT_TRUE(file.HasOtherNames());
    ASSERT_EQ(unlink(PathOf("second.txt").c_str()), 0);
    EXPECT_FALSE(file.HasOtherNames());
    ASSERT_EQ(symlink(path.c_str(), PathOf("symbolic.txt").c_str()), 0);
    EXPECT_FALSE(file.HasOtherNames()) << "a symbolic link is no second name of the file";
}

TEST_F(FileTest, CopyFileKeepsThePermissionsWhateverTheUmask) {
    // umask 022 would strip group write from 0660 on a created file, yet the copy must end with
    // the source's exact mode.
    const mode_t mask = umask(022);
    for (const mode_t mode : {0600, 0640, 0644, 0400, 0660}) {
        SCOPED_TRACE(std::to_string(mode));
        const std::string source = PathOf("day.txt");
        const std::string copy = PathOf("copy.txt");
        // The copy is removed first because the call below fails when the target exists.
        std::remove(copy.c_str());
        WriteAll(source, DAY);
        ASSERT_EQ(chmod(source.c_str(), mode), 0);
        ASSERT_TRUE(CopyFileA(source.c_str(), copy.c_str(), TRUE));
        struct stat st {};
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        // The source is removed so that a read-only source such as 0400 does not stop WriteAll in
        // the next round.
        std::remove(source.c_str());
    }
    umask(mask);
}

TEST_F(FileTest, MoveFileRenamesAndNeverReplaces) {
    const std::string source = PathOf("day.txt");
    const std::string target = PathOf("day.txt.orig");
    WriteAll(source, DAY);
    struct stat before {
    }, after{};
    ASSERT_EQ(stat(source.c_str(), &before), 0);
    ASSERT_TRUE(MoveFileA(source.c_str(), target.c_str()));
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    // The same inode shows a rename, not a copy followed by a delete.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file under its new name";
    EXPECT_FALSE(fs::exists(source));

    WriteAll(source, "newer\r\n");
    // MoveFileA refuses an existing target, sets errno to EEXIST and leaves both files as they
    // were.
    EXPECT_FALSE(MoveFileA(source.c_str(), target.c_str())) << "the new name exists";
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadAll(target), DAY);
    EXPECT_EQ(ReadAll(source), "newer\r\n");
    EXPECT_FALSE(MoveFileA(PathOf("missing.txt").c_str(), PathOf("new.txt").c_str()));
}
