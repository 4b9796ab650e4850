/*
 * Table-driven tests of the report's command-line parser, its --format template parser and its
 * volume formatter. Each table row is run against a fresh CReportOptions or CReportFormat and
 * compared field by field. The row's words are attached to every failure message, so a failing row
 * can be found. The refused-line table pins the exact one-line error text, including the '?' that
 * replaces each control character in a quoted word.
 */
#include "report/ReportFormat.h"
#include "report/ReportOptions.h"
#include "report/ReportText.h"

#include <gtest/gtest.h>

namespace {

// Joins the arguments with a space after each one, used only to label failure output: {"a","b"}
// gives "a b ".
std::string Words(const std::vector<std::string>& args) {
    std::string words;
    for (const std::string& arg : args)
        words += arg + " ";
    return words;
}

// The rows hold only the options, so the program name is put in front as argv[0], the form
// ParseReportArgs takes.
bool Parse(const std::vector<std::string>& args, CReportOptions& options, std::string& error) {
    std::vector<std::string> full = {"darvik-report"};
    full.insert(full.end(), args.begin(), args.end());
    return ParseReportArgs(full, options, error);
}

} // namespace

TEST(ReportOptions, AcceptedCommandLines) {
    using O = CReportOptions;
    // Each row is a command line and the options it must yield. A repeated -d keeps the last
    // value. --json replaces the PERIODS output set by --periods but keeps the count. --alert
    // alone leaves output at NONE. In "-jp 2", short flags are bundled and the last one takes the
    // next word.
    struct Row {
        std::vector<std::string> args;
        O::Output output;
        const char* dir;
        // 0 when --periods is not given.
        int periods;
        double alert; // 0: no --alert
    } rows[] = {
        {{}, O::TEXT, "", 0, 0},
        {{"--dir", "/x y"}, O::TEXT, "/x y", 0, 0},
        {{"--dir=rel"}, O::TEXT, "rel", 0, 0},
        {{"-d", "a", "-d", "b"}, O::TEXT, "b", 0, 0},
        {{"--periods", "12"}, O::PERIODS, "", 12, 0},
        {{"-p1200"}, O::PERIODS, "", 1200, 0},
        {{"--json"}, O::JSON, "", 0, 0},
        {{"--periods", "3", "--json"}, O::JSON, "", 3, 0},
        {{"--format", "{period}"}, O::FORMAT, "", 0, 0},
        {{"--alert", "80"}, O::NONE, "", 0, 80},
        {{"--alert", "92.5", "--json"}, O::JSON, "", 0, 92.5},
        {{"-a", "0.5", "-f", "{share}"}, O::FORMAT, "", 0, 0.5},
        {{"-jp", "2"}, O::JSON, "", 2, 0},
    };
    // A new options object and error string for every row, so one row's result cannot leak into
    // the next.
    for (const Row& row : rows) {
        CReportOptions options;
        std::string error;
        EXPECT_TRUE(Parse(row.args, options, error)) << Words(row.args) << error;
        EXPECT_EQ(options.output, row.output) << Words(row.args);
        EXPECT_EQ(options.dir, row.dir) << Words(row.args);
        EXPECT_EQ(options.periods, row.periods) << Words(row.args);
        // alert must be set exactly when the row gives a positive percentage: 92.5 expects true
        // with alertPercent 92.5, and 0 expects false with 0.
        EXPECT_EQ(options.alert, row.alert > 0) << Words(row.args);
        EXPECT_EQ(options.alertPercent, row.alert) << Words(row.args);
    }
}

// Each refused line must make the parser return false with exactly the listed message. Ranged
// values reject a sign, a trailing space, an exponent, a percent sign and nan. Words after "--"
// are arguments, not options.
TEST(ReportOptions, RefusedCommandLinesSayWhyInOneLine) {
    // Range errors end with the quoted word. Unknown-option and unexpected-argument errors end
    // with the pointer to --help. Missing-value errors end with neither.
    const std::string periods = "--periods needs a number of periods from 1 to 1200, not ";
    const std::string alert = "--alert needs a percentage above 0 and up to 1000, not ";
    const std::string help = "; --help lists the options";
    struct Row {
        std::vector<std::string> args;
        std::string error;
    } rows[] = {
        {{"--bogus"}, "unknown option --bogus" + help},
        {{"--bogus=3"}, "unknown option --bogus" + help},
        {{"-jx"}, "unknown option -x" + help},
        {{"--json=yes"}, "unknown option --json" + help},
        {{"--dir"}, "option --dir needs a value"},
        {{"-p"}, "option -p needs a value"},
        {{"--dir="}, "--dir needs a directory"},
        {{"--periods", "0"}, periods + "\"0\""},
        {{"--periods", "-3"}, periods + "\"-3\""},
        {{"--periods", "+3"}, periods + "\"+3\""},
        {{"--periods", "1201"}, periods + "\"1201\""},
        {{"--periods", "3 "}, periods + "\"3 \""},
        {{"--alert", "0"}, alert + "\"0\""},
        {{"--alert", "1e2"}, alert + "\"1e2\""},
        {{"--alert", "80%"}, alert + "\"80%\""},
        {{"--alert", "1000.5"}, alert + "\"1000.5\""},
        {{"--alert", "nan"}, alert + "\"nan\""},
        {{"--format", "x", "--json"}, "--format and --json exclude each other"},
        {{"--format", "x", "--periods", "2"}, "--format and --periods exclude each other"},
        {{"today"}, "unexpected argument \"today\"" + help},
        {{"--", "--json"}, "unexpected argument \"--json\"" + help},
        // Words of the command line come back without control characters.
        {{"a\nb\x1b[2J"}, "unexpected argument \"a?b?[2J\"" + help},
        {{"--x\ny"}, "unknown option --x?y" + help},
        {{"-\x01"}, "unknown option -?" + help},
        {{"--periods", "1\n2"}, periods + "\"1?2\""},
    };
    for (const Row& row : rows) {
        CReportOptions options;
        std::string error;
        EXPECT_FALSE(Parse(row.args, options, error)) << Words(row.args);
        EXPECT_EQ(error, row.error) << Words(row.args);
    }
}

// One options object is reused across three parses. The failed parse must not stop the later ones,
// and the -V parse must clear the help flag left by --help, so every parse starts from defaults.
TEST(ReportOptions, HelpAndVersionAndAFreshStartEachTime) {
    CReportOptions options;
    std::string error;
    ASSERT_FALSE(ParseReportArgs({"darvik-report", "--bogus", "--json"}, options, error));
    ASSERT_TRUE(ParseReportArgs({"darvik-report", "--help"}, options, error)) << error;
    EXPECT_TRUE(options.help);
    ASSERT_TRUE(ParseReportArgs({"darvik-report", "-V"}, options, error)) << error;
    EXPECT_TRUE(options.version);
    EXPECT_FALSE(options.help) << "nothing carried over from the parse before";
}

TEST(ReportFormat, PlaceholdersAndBraces) {
    // Each placeholder is given the value "<name>", so an expanded line shows which placeholder
    // landed where.
    std::array<std::string, CReportFormat::NAMES.size()> values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::string("<") + CReportFormat::NAMES[i] + ">";
    // Doubled braces stand for one brace, so "{{{period}}}" is a literal brace, a placeholder and
    // a literal brace. Names are case sensitive, and an empty name is refused.
    struct Row {
        const char* text;
        const char* line; // null: refused with `error`
        const char* error;
    } rows[] = {
        {"", "", ""},
        {"plain", "plain", ""},
        {"{period} / {limit} ({share}%)", "<period> / <limit> (<share>%)", ""},
        {"{{period}}", "{period}", ""},
        {"{{{period}}}", "{<period>}", ""},
        {"%{{F#f00}}{left}%{{F-}}", "%{F#f00}<left>%{F-}", ""},
        {"{days_left}{budget}{unreadable}", "<days_left><budget><unreadable>", ""},
        {"{nope}", nullptr, "--format: unknown placeholder {nope}; darvik-report(1) lists them"},
        {"{}", nullptr, "--format: unknown placeholder {}; darvik-report(1) lists them"},
        {"{Period}", nullptr, "--format: unknown placeholder {Period}; darvik-report(1) lists them"},
        {"{a\x1b[2Jb}", nullptr, "--format: unknown placeholder {a?[2Jb}; darvik-report(1) lists them"},
        {"{period", nullptr, "--format: a \"{\" without its \"}\" (write \"{{\" for the brace itself)"},
        {"period}", nullptr, "--format: a \"}\" without its \"{\" (write \"}}\" for the brace itself)"},
        {"{{period}", nullptr, "--format: a \"}\" without its \"{\" (write \"}}\" for the brace itself)"},
    };
    for (const Row& row : rows) {
        CReportFormat format;
        std::string error;
        // Parse must return true exactly for rows with an expected line, and leave error empty on
        // success.
        EXPECT_EQ(format.Parse(row.text, error), row.line != nullptr) << row.text;
        EXPECT_EQ(error, row.error) << row.text;
        if (row.line != nullptr) {
            EXPECT_EQ(format.Expand(values), row.line) << row.text;
        }
    }
    // Every name in NAMES must be accepted alone in braces, so the list and the parser agree.
    for (const char* name : CReportFormat::NAMES) {
        CReportFormat format;
        std::string error;
        EXPECT_TRUE(format.Parse(std::string("{") + name + "}", error)) << name;
    }
}

// Volumes use decimal units with two decimals and move up a unit once rounding would reach 1000.
// 999994 bytes is 999.994 kB and prints 999.99 kB, while 999995 would round to 1000.00 kB and so
// prints 1.00 MB. GB is the top unit, so 12345e9 bytes stays 12345.00 GB.
TEST(ReportText, Volumes) {
    struct Row {
        double bytes;
        const char* text;
    } rows[] = {
        {0, "0.00 kB"},          {5, "0.01 kB"},           {999994, "999.99 kB"},  {999995, "1.00 MB"},
        {1250000, "1.25 MB"},    {999994999, "999.99 MB"}, {999995000, "1.00 GB"}, {3.4e9, "3.40 GB"},
        {5368709120, "5.37 GB"}, {12345e9, "12345.00 GB"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FormatVolume(row.bytes), row.text) << row.bytes;
}
