/*
 * ParseAppsRequest judges the bytes received so far against the one request line, "counts 1" and a
 * line break. It gives Incomplete while they can still become that line, Bad with a reason as soon
 * as they cannot, and Counts once the line has ended, ignoring whatever follows it.
 * AppsCountsRequest gives the line the client sends, which the second test checks against the
 * parser.
 */
#include "apps/protocol/AppsRequest.h"

#include <gtest/gtest.h>

#include <string>

// "counts 18446744073709551617" is 2^64 + 1, which does not fit 64 bits, yet it reads as an
// unsupported version and not a malformed one. "counts " is 7 bytes, so 56 digits make 63 and the
// break makes 64, which fits; 57 digits reach 64 before any break and are too long.
TEST(AppsRequest, EachLineIsReadOrRefused) {
    struct Row {
        std::string bytes;
        AppsRequest expected;
        std::string reason;
    } rows[] = {
        {"counts 1\n", AppsRequest::Counts, ""},
        // Whatever follows the line is not read.
        {"counts 1\nsomething else", AppsRequest::Counts, ""},
        // Still on its way, in any piece.
        {"", AppsRequest::Incomplete, ""},
        {"c", AppsRequest::Incomplete, ""},
        {"counts", AppsRequest::Incomplete, ""},
        {"counts 1", AppsRequest::Incomplete, ""},
        // A word that cannot become "counts" is refused before its line ends.
        {"x", AppsRequest::Bad, "unknown request"},
        {"countsx", AppsRequest::Bad, "unknown request"},
        {"GET / HTTP/1.0", AppsRequest::Bad, "unknown request"},
        {"counts\n", AppsRequest::Bad, "unknown request"},
        {"\n", AppsRequest::Bad, "unknown request"},
        {"count 1\n", AppsRequest::Bad, "unknown request"},
        {"Counts 1\n", AppsRequest::Bad, "unknown request"},
        {" counts 1\n", AppsRequest::Bad, "unknown request"},
        {"counts 2\n", AppsRequest::Bad, "unsupported version"},
        {"counts 18446744073709551617\n", AppsRequest::Bad, "unsupported version"},
        {"counts 01\n", AppsRequest::Bad, "malformed version"},
        {"counts +1\n", AppsRequest::Bad, "malformed version"},
        {"counts \n", AppsRequest::Bad, "malformed version"},
        {"counts  1\n", AppsRequest::Bad, "malformed version"},
        {"counts 1 \n", AppsRequest::Bad, "malformed version"},
        {"counts 1\r\n", AppsRequest::Bad, "request not printable"},
        {std::string("counts\0 1\n", 10), AppsRequest::Bad, "request not printable"},
        {"counts \xc3\xa9\n", AppsRequest::Bad, "request not printable"},
        // 63 bytes and the line break fit; one more does not, with or without its end.
        {"counts " + std::string(56, '1') + "\n", AppsRequest::Bad, "unsupported version"},
        {"counts " + std::string(57, '1') + "\n", AppsRequest::Bad, "request too long"},
        {"counts " + std::string(57, '1'), AppsRequest::Bad, "request too long"},
        {"counts " + std::string(4096, '1'), AppsRequest::Bad, "request too long"},
    };
    for (const Row& row : rows) {
        // The reason is preset and checked only for Bad rows, so what the parser leaves in it
        // otherwise is not tested.
        std::string reason = "unset";
        EXPECT_EQ(ParseAppsRequest(row.bytes, reason), row.expected) << '"' << row.bytes << '"';
        if (row.expected == AppsRequest::Bad) {
            EXPECT_EQ(reason, row.reason) << '"' << row.bytes << '"';
        }
    }
}

TEST(AppsRequest, TheClientsLineIsTheOneTheServiceReads) {
    std::string reason;
    EXPECT_EQ(AppsCountsRequest(), "counts 1\n");
    EXPECT_EQ(ParseAppsRequest(AppsCountsRequest(), reason), AppsRequest::Counts);
}
