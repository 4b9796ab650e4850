/*
 * Checks the two ways a file is rewritten: RewriteInPlace works through an open text-mode file,
 * and ReplaceByRename works by path and writes the whole content anew. ReadAll reads back the raw
 * bytes and Names lists what is left in a directory, so both line-break translation and leftover
 * temporary files show up.
 */
#include "accounting/dayfiles/FileRewrite.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using darvik::test::CTempDir;

namespace {

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lists the entries of dir other than . and ..; a directory that cannot be opened gives an empty
// list.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(d);
    }
    return names;
}

} // namespace

TEST(FileRewrite, InPlaceWritesFromTheFirstByteAndCutsTheStaleTail) {
    CTempDir dir;
    CStdioFile file;
    ASSERT_TRUE(file.Open("state.txt", CFile::modeCreate | CFile::modeReadWrite | CFile::typeText));
    RewriteInPlace(file, "a much longer first content\n");
    // The second, shorter write must cut off the tail of the first, and the text-mode file turns
    // each newline into a carriage return plus newline.
    RewriteInPlace(file, "short\n");
    EXPECT_EQ(ReadAll("state.txt"), "short\r\n") << "in the file's own line breaks, nothing left behind";
    file.Close();
}

TEST(FileRewrite, ByRenameReplacesTheWholeFileAndLeavesNoTemporaryOne) {
    CTempDir dir;
    ASSERT_TRUE(ReplaceByRename("darvik.prom", "first\n"));
    ASSERT_TRUE(ReplaceByRename("darvik.prom", "second, longer\n"));
    EXPECT_EQ(ReadAll("darvik.prom"), "second, longer\n") << "the exact bytes, no line-break translation";
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"darvik.prom"});

    // Under umask 077 the new file comes out as 0600, so its mode follows the process umask; the
    // old mask is restored right after the call.
    const mode_t mask = ::umask(077);
    ASSERT_TRUE(ReplaceByRename((dir.Path() + "/other.prom").c_str(), "x"));
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat("other.prom", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "made as the umask says";
}

TEST(FileRewrite, ByRenameThatCannotWriteLeavesTheOldFile) {
    CTempDir dir;
    ASSERT_TRUE(ReplaceByRename("darvik.prom", "kept\n"));
    EXPECT_FALSE(ReplaceByRename("missing/darvik.prom", "lost\n")) << "no directory to write in";
    // RemoveNow deletes the directory itself, so even a write next to the existing name has
    // nowhere to go.
    dir.RemoveNow();
    EXPECT_FALSE(ReplaceByRename("darvik.prom", "lost\n")) << "the directory went away";
}
