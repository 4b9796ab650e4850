/*
 * Tests FormatSelectionLine, which turns a selection and the current links into "counting:
 * <names>" followed by "; no link yet for: <words>" when some words match no link. It also tests
 * CSelectionLine, which writes a line to its stream only when the text differs from the last one
 * it wrote.
 */
#include "links/SelectionLine.h"

#include "tests/links/ParsedSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Counted names are sorted, so tun0 and ppp0 come out as "ppp0, tun0". "no link" stands in when
// nothing is counted. The second part appears only when some words are unmatched, as with enx*.
// Control characters in link names and words alike are printed as '?'.
TEST(SelectionLine, NamesTheLinksCountedAndTheWordsWithoutALink) {
    const std::vector<SLinkFacts> links = {
        {"wwan0", false, true}, {"tun0", true, false}, {"ppp0", true, false}, {"eth0", false, false}};
    struct Row {
        const char* text;
        std::vector<SLinkFacts> links;
        const char* line;
    } rows[] = {
        {"", links, "counting: ppp0, tun0"},
        {"point-to-point !tun* meterd", links, "counting: ppp0; no link yet for: meterd"},
        {"ppp0 metered", links, "counting: ppp0, wwan0"},
        {"metered", {}, "counting: no link; no link yet for: metered"},
        {"ppp* enx*", links, "counting: ppp0; no link yet for: enx*"},
        {"!ppp0", links, "counting: no link"},
        // Names and words from outside, printable: what would wipe or retitle a terminal.
        {"point-to-point \x1b]2;PWN\a",
         {{"\x1b[2Jx", true, false}, {"ppp0", true, false}},
         "counting: ?[2Jx, ppp0; no link yet for: ?]2;PWN?"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FormatSelectionLine(ParsedSelection(row.text), row.links), row.line) << row.text;
}

// Report returns whether it wrote. Only the previous text is compared, so going back to "counting:
// ppp0" writes again, which gives three lines. Each line carries a prefix ending in ": " before
// the text.
TEST(SelectionLine, WrittenOnlyWhenItChanges) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    CSelectionLine report(out);
    EXPECT_TRUE(report.Report("counting: ppp0"));
    EXPECT_FALSE(report.Report("counting: ppp0"));
    EXPECT_TRUE(report.Report("counting: no link"));
    EXPECT_TRUE(report.Report("counting: ppp0"));
    // The memory stream is closed before buffer and size are read, since closing is what fills
    // them in.
    std::fclose(out);
    const std::string written(buffer, size);
    std::free(buffer);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3) << written;
    EXPECT_NE(written.find(": counting: ppp0\n"), std::string::npos) << written;
    EXPECT_NE(written.find(": counting: no link\n"), std::string::npos) << written;
}
