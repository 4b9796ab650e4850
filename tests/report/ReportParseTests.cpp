#include "report/ReportFormat.h"
#include "report/ReportOptions.h"
#include "report/ReportText.h"

#include <gtest/gtest.h>

TEST(ReportOptions, CommandLines) {
    using O = CReportOptions;
    struct Row {
        std::vector<std::string> args;
        bool accepted;
        O::Output output;
        const char* dir;
        int periods;
        double alert; // 0: no --alert
        const char* error;
    } rows[] = {
        {{}, true, O::TEXT, "", 0, 0, ""},
        {{"--dir", "/x y"}, true, O::TEXT, "/x y", 0, 0, ""},
        {{"--dir=rel"}, true, O::TEXT, "rel", 0, 0, ""},
        {{"-d", "a", "-d", "b"}, true, O::TEXT, "b", 0, 0, ""},
        {{"--periods", "12"}, true, O::PERIODS, "", 12, 0, ""},
        {{"-p1200"}, true, O::PERIODS, "", 1200, 0, ""},
        {{"--json"}, true, O::JSON, "", 0, 0, ""},
        {{"--periods", "3", "--json"}, true, O::JSON, "", 3, 0, ""},
        {{"--format", "{period}"}, true, O::FORMAT, "", 0, 0, ""},
        {{"--alert", "80"}, true, O::NONE, "", 0, 80, ""},
        {{"--alert", "92.5", "--json"}, true, O::JSON, "", 0, 92.5, ""},
        {{"-a", "0.5", "-f", "{share}"}, true, O::FORMAT, "", 0, 0.5, ""},
        {{"-jp", "2"}, true, O::JSON, "", 2, 0, ""},
        {{"--bogus"}, false, O::TEXT, "", 0, 0, "unknown option --bogus; --help lists the options"},
        {{"--bogus=3"}, false, O::TEXT, "", 0, 0, "unknown option --bogus; --help lists the options"},
        {{"-jx"}, false, O::TEXT, "", 0, 0, "unknown option -x; --help lists the options"},
        {{"--dir"}, false, O::TEXT, "", 0, 0, "option --dir needs a value"},
        {{"-p"}, false, O::TEXT, "", 0, 0, "option -p needs a value"},
        {{"--json=yes"}, false, O::TEXT, "", 0, 0, "unknown option --json; --help lists the options"},
        {{"--dir="}, false, O::TEXT, "", 0, 0, "--dir needs a directory"},
        {{"--periods", "0"},
         false,
         O::TEXT,
         "",
         0,
         0,
         "--periods needs a number of periods from 1 to 1200, not \"0\""},
        {{"--periods", "-3"},
         false,
         O::TEXT,
         "",
         0,
         0,
         "--periods needs a number of periods from 1 to 1200, not \"-3\""},
        {{"--periods", "+3"},
         false,
         O::TEXT,
         "",
         0,
         0,
         "--periods needs a number of periods from 1 to 1200, not \"+3\""},
        {{"--periods", "1201"},
         false,
         O::TEXT,
         "",
         0,
         0,
         "--periods needs a number of periods from 1 to 1200, not \"1201\""},
        {{"--periods", "3 "},
         false,
         O::TEXT,
         "",
         0,
         0,
         "--periods needs a number of periods from 1 to 1200, not \"3 \""},
        {{"--alert", "0"},
         false,
         O::TEXT,
         "",
         0,
         0,
         "--alert needs a percentage above 0 and up to 1000, not \"0\""},
        {{"--alert", "1e2"},
         false,
         O::TEXT,
         "",
         0,
         0,
         "--alert needs a percentage above 0 and up to 1000, not \"1e2\""},
        {{"--alert", "80%"},
         false,
         O::TEXT,
         "",
         0,
         0,
         "--alert needs a percentage above 0 and up to 1000, not \"80%\""},
        {{"--alert", "1000.5"},
         false,
         O::TEXT,
         "",
         0,
         0,
         "--alert needs a percentage above 0 and up to 1000, not \"1000.5\""},
        {{"--alert", "nan"},
         false,
         O::TEXT,
         "",
         0,
         0,
         "--alert needs a percentage above 0 and up to 1000, not \"nan\""},
        {{"--format", "x", "--json"}, false, O::TEXT, "", 0, 0, "--format and --json exclude each other"},
        {{"--format", "x", "--periods", "2"},
         false,
         O::TEXT,
         "",
         0,
         0,
         "--format and --periods exclude each other"},
        {{"today"}, false, O::TEXT, "", 0, 0, "unexpected argument \"today\"; --help lists the options"},
        {{"--", "--json"},
         false,
         O::TEXT,
         "",
         0,
         0,
         "unexpected argument \"--json\"; --help lists the options"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"darvik-report"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        std::string what;
        for (const std::string& arg : row.args)
            what += arg + " ";
        CReportOptions options;
        std::string error;
        EXPECT_EQ(ParseReportArgs(args, options, error), row.accepted) << what;
        EXPECT_EQ(error, row.error) << what;
        if (!row.accepted)
            continue;
        EXPECT_EQ(options.output, row.output) << what;
        EXPECT_EQ(options.dir, row.dir) << what;
        EXPECT_EQ(options.periods, row.periods) << what;
        EXPECT_EQ(options.alert, row.alert > 0) << what;
        EXPECT_EQ(options.alertPercent, row.alert) << what;
    }
}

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
    std::array<std::string, CReportFormat::NAMES.size()> values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::string("<") + CReportFormat::NAMES[i] + ">";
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
        EXPECT_EQ(format.Parse(row.text, error), row.line != nullptr) << row.text;
        EXPECT_EQ(error, row.error) << row.text;
        if (row.line != nullptr) {
            EXPECT_EQ(format.Expand(values), row.line) << row.text;
        }
    }
    for (const char* name : CReportFormat::NAMES) {
        CReportFormat format;
        std::string error;
        EXPECT_TRUE(format.Parse(std::string("{") + name + "}", error)) << name;
    }
}

TEST(ReportText, VolumesAndPrintableNames) {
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
    EXPECT_EQ(Printable("a\x1b]0;x\ab\tc\x7f"), "a?]0;x?b?c?");
    EXPECT_EQ(Printable("/home/jörg/days"), "/home/jörg/days");
}
