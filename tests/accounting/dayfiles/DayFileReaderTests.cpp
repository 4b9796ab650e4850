// Day files far larger than any save writes: only their head is read, and the counts and the
// marker at its start are taken from it as from a small file.

#include "accounting/dayfiles/DayFileReader.h"
#include "accounting/dayfiles/DayMarker.h"
#include "tests/support/BytesRead.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

using darvik::test::BytesRead;

namespace {

// This is the unit for the huge rows' lengths; 3 GIB lies far past DAY_FILE_HEAD, so a reader that
// went beyond the head would break the byte bound checked at the end of each row.
constexpr std::uint64_t GIB = 1024ull * 1024 * 1024;
constexpr const char* BOOT = "0f0f0f0f-1111-2222-3333-444444444444";

} // namespace

TEST(DayFileReader, OnlyTheHeadOfAHugeFileIsRead) {
    const std::string marker = std::string("connection ") + BOOT + " 4099 2:0:0:1000:100";
    struct Row {
        const char* what;
        std::string start; // the file's first bytes; NUL bytes follow up to its length
        std::uint64_t length;
        bool counts;
        bool marked;
    } rows[] = {
        {"two count lines, then NUL bytes", "500\r\n300\r\n", 3 * GIB, true, false},
        {"counts and a marker, then NUL bytes", "500\r\n300\r\n" + marker + "\r\nsave 7\r\n", 3 * GIB, true,
         true},
        {"NUL bytes only", "", 3 * GIB, false, false},
        {"a second line that ends beyond the head", "500\r\n" + std::string(DAY_FILE_HEAD, ' ') + "300\r\n",
         DAY_FILE_HEAD + 4096, false, false},
        {"a marker that ends beyond the head",
         "500\r\n300\r\n" + marker + std::string(DAY_FILE_HEAD, ' ') + "\r\n", DAY_FILE_HEAD + 4096, true,
         false},
        {"a small file as a save writes it", "500\r\n300\r\n" + marker + "\r\nsave 7\r\n", 0, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        darvik::test::CTempDir dir;
        std::ofstream("day.txt", std::ios::binary) << row.start;
        if (row.length > 0) {
            // truncate grows the file to the row's length, and the bytes past what was written
            // read back as zeros; a length of 0 leaves the file exactly as written.
            ASSERT_EQ(truncate("day.txt", static_cast<off_t>(row.length)), 0);
        }
        // BytesRead is a running counter, so only the difference across this row's reads is
        // checked.
        const std::uint64_t before = BytesRead();
        CFile file;
        ASSERT_TRUE(file.Open("day.txt", CFile::modeRead | CFile::shareDenyNone));
        CDayCounts counts;
        // The row whose second line ends past the head fails here: 500 is read, but 300 lies
        // DAY_FILE_HEAD spaces further on, outside what is read.
        EXPECT_EQ(ReadDayCounts(file, counts), row.counts);
        if (row.counts) {
            EXPECT_EQ(counts.received, 500);
            EXPECT_EQ(counts.sent, 300);
        }
        CDayMarker read;
        // The marker is parsed only from the head that ReadDayFileHead returns, so a marker line
        // cut off by the head's end gives false even though the counts before it were read.
        EXPECT_EQ(ReadDayMarker(ReadDayFileHead(file), read), row.marked);
        if (row.marked) {
            EXPECT_EQ(read.save, 7u);
        }
        // The bound allows up to DAY_FILE_HEAD + 1 bytes for each of the two head reads plus 4096;
        // reading a 3 GiB file to its end would exceed it by far.
        EXPECT_LE(BytesRead() - before, 2 * (DAY_FILE_HEAD + 1) + 4096) << "two heads and the counter file";
    }
}
