// The metrics formatter: golden outputs of a machine without a plan, with one and with programs,
// each read back by promtool as Prometheus reads it; the labels' escaping; the bound on the
// programs' series; the Metrics key; the household rules under promtool's check and its rule
// tests.

#include "metrics/MetricsPath.h"
#include "metrics/MetricsText.h"

#include "tests/report/ReportProcess.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using darvik::test::CReportRun;
using darvik::test::CTempDir;
using darvik::test::ProgramMissing;
using darvik::test::RunProcess;

namespace {

// The promtool binary the checks run. ProgramMissing gives an empty text when it is installed, so
// DARVIK_REQUIRE skips the tests that need it on machines without it.
constexpr const char* PROMTOOL = "/usr/bin/promtool";

// Reads in binary, so line ends come back exactly as written. A golden file that does not exist
// reads as an empty string, and the comparison then fails with the rewrite hint.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// A temporary stream in binary mode truncates the file, writes the text unchanged and closes when
// the statement ends, so the file is complete before anything reads it.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A period from 31 January to 28 February 2011 (FirstDay=31), on the 15th of February, saved
// at 12:00:30 in Berlin; one direction beyond 4 GiB.
CMetricsFigures Machine() {
    CMetricsFigures figures;
    figures.plan = "home";
    figures.user = "alice";
    figures.periodFirst.SetDate(2011, 1, 31);
    figures.periodLast.SetDate(2011, 2, 28);
    figures.firstDay = 31;
    // Received is 5 GiB plus a further amount. Sent stays at exactly 1 GiB, so only received
    // crosses the 4 GiB mark.
    figures.periodReceived = 5368709120.0 + 76916642.0;
    figures.periodSent = 1073741824.0;
    figures.todayReceived = 1500000.0;
    figures.todaySent = 250000.0;
    figures.lastSave = 1297767630; // 2011-02-15 11:00:30 UTC
    return figures;
}

// What promtool's lint says of `text`: empty when it passes.
std::string PromtoolProblems(const std::string& text) {
    // The file is written into a fresh temporary directory, and the shell runs there, so the
    // relative name resolves. `check metrics` reads the exposition from standard input. On a
    // non-zero status, the status and both of promtool's outputs become the failure text.
    CTempDir dir;
    WriteAll(dir.Path() + "/metrics.prom", text);
    const CReportRun run = RunProcess(
        "/bin/sh", {"-c", std::string(PROMTOOL) + " check metrics < metrics.prom"}, dir.Path(), {});
    return run.status == 0 ? "" : "status " + std::to_string(run.status) + ": " + run.out + run.err;
}

void ExpectGolden(const std::string& name, const std::string& text) {
    // With DARVIK_UPDATE_GOLDEN set, the golden file is rewritten before the comparison, so that
    // run passes and the diff shows up in the golden directory instead.
    const std::string path = std::string(DARVIK_GOLDEN_DIR) + "/" + name + ".prom";
    if (std::getenv("DARVIK_UPDATE_GOLDEN") != nullptr)
        WriteAll(path, text);
    EXPECT_EQ(text, ReadAll(path)) << name << " (DARVIK_UPDATE_GOLDEN=1 rewrites " << path << ")";
}

} // namespace

TEST(MetricsText, GoldenOutputsThatPromtoolAccepts) {
    DARVIK_REQUIRE(ProgramMissing(PROMTOOL, "prometheus"));
    CMetricsFigures noPlan = Machine();
    // DEFAULT_PLAN as the plan label, for a machine that names no plan.
    noPlan.plan = CMetricsFigures::DEFAULT_PLAN;
    CMetricsFigures plan = Machine();
    plan.limit = 2e9;
    plan.warn = 90.0;
    // Copied before `plan.warn` changes to 80.5, so `programs` keeps a warn of 90. The two goldens
    // differ in the warn value as well as in the programs.
    CMetricsFigures programs = plan;
    plan.warn = 80.5;
    // The list includes a program already named "other" and one with no traffic, so both cases
    // land in the golden output.
    programs.programs = {{"firefox-esr", 4e9, 9e8}, {"apt", 1e8, 1e6}, {"other", 5, 6}, {"ssh", 0, 0}};
    CMetricsFigures unsaved = Machine();
    // A lastSave of zero gives the golden for a machine that has never saved.
    unsaved.lastSave = 0;
    // The rows hold references to the locals above, so the figures are not copied and must outlive
    // the loop.
    const struct {
        const char* name;
        const CMetricsFigures& figures;
    } rows[] = {
        {"no-plan", noPlan},
        {"plan", plan},
        {"programs", programs},
        {"unsaved", unsaved},
    };
    for (const auto& row : rows) {
        const std::string text = FormatMetrics(row.figures).Str();
        ExpectGolden(row.name, text);
        EXPECT_EQ(PromtoolProblems(text), "") << row.name;
        // Node exporter's textfile collector refuses a whole file in which a sample has a
        // timestamp: every sample line is a name with labels and one value.
        std::istringstream lines(text);
        // Lines starting with '#' are HELP and TYPE comments. Every other line must have its first
        // and last space at the same place, so there is one separator between the series and its
        // value, and no timestamp.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("#", 0) != 0) {
                EXPECT_EQ(line.find(' '), line.rfind(' ')) << row.name << ": " << line;
            }
    }
}

// From the table: a backslash and a quote get a backslash before them. Control bytes such as
// newline, ESC and BEL each become '?'. Valid UTF-8 passes unchanged, and a byte that is not valid
// UTF-8 becomes '?'.
TEST(MetricsText, LabelValuesAreEscapedAndPrintable) {
    const struct {
        const char* value;
        const char* escaped;
    } rows[] = {
        {"home", "home"},
        {"back\\slash", "back\\\\slash"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"line\nfeed", "line?feed"},
        {"\x1b]2;PWN\a", "?]2;PWN?"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad \xff byte", "bad ? byte"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(EscapeLabelValue(row.value), row.escaped) << row.value;

    // The same escaping applies inside whole sample lines: the user label, and the program label,
    // where the newline becomes '?'.
    CMetricsFigures figures = Machine();
    figures.user = "o\"neil\\";
    figures.programs = {{"we\"ird\n", 1, 2}};
    const std::string text = FormatMetrics(figures).Str();
    EXPECT_NE(text.find("darvik_today_sent_bytes{plan=\"home\",user=\"o\\\"neil\\\\\"} 250000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("darvik_program_period_sent_bytes{plan=\"home\",user=\"o\\\"neil\\\\\",program="
                        "\"we\\\"ird?\"} 2\n"),
              std::string::npos)
        << text;
    // Only the promtool part is conditional here. Without promtool, the escaping checks above
    // still run.
    if (ProgramMissing(PROMTOOL, "prometheus").empty()) {
        EXPECT_EQ(PromtoolProblems(text), "");
    }
}

TEST(MetricsText, TheTenLargestProgramsAndTheRestAsOther) {
    // One case. `names` lists the program labels of the received series in output order.
    // `otherReceived` is the value expected on the "other" series.
    struct Row {
        const char* what;
        std::vector<CMetricsProgram> programs;
        std::vector<std::string> names; // in the order written
        double otherReceived;           // -1: no "other"
    };
    std::vector<CMetricsProgram> twelve;
    // Program pi receives i*100 and sends i, so p12 is the largest and p1 the smallest.
    for (int i = 1; i <= 12; ++i)
        twelve.push_back({"p" + std::to_string(i), static_cast<double>(i * 100), static_cast<double>(i)});
    std::vector<CMetricsProgram> twelveAndOther = twelve;
    twelveAndOther.push_back({"other", 7, 0});
    const std::vector<std::string> tenLargest = {"p12", "p11", "p10", "p9", "p8",
                                                 "p7",  "p6",  "p5",  "p4", "p3"};
    std::vector<std::string> tenAndOther = tenLargest;
    tenAndOther.push_back("other");
    const Row rows[] = {
        {"none", {}, {}, -1},
        {"one", {{"curl", 5, 1}}, {"curl"}, -1},
        {"ties keep their order", {{"b", 1, 1}, {"a", 2, 0}, {"c", 0, 3}}, {"c", "b", "a"}, -1},
        {"twelve", twelve, tenAndOther, 300},
        {"twelve and other", twelveAndOther, tenAndOther, 307},
        {"other given alone", {{"other", 9, 9}}, {"other"}, 9},
    };
    for (const Row& row : rows) {
        CMetricsFigures figures = Machine();
        figures.programs = row.programs;
        const std::string text = FormatMetrics(figures).Str();
        std::vector<std::string> names;
        std::istringstream lines(text);
        // Only the received series with the default labels of Machine() are picked out. The
        // program name runs from the end of this prefix to the next quote.
        const std::string prefix =
            "darvik_program_period_received_bytes{plan=\"home\",user=\"alice\",program=\"";
        double otherReceived = -1;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(prefix, 0) != 0)
                continue;
            // These test names contain no escaped quote, so the first quote after the prefix ends
            // the name.
            const std::size_t end = line.find('"', prefix.size());
            names.push_back(line.substr(prefix.size(), end - prefix.size()));
            if (names.back() == "other")
                otherReceived = std::stod(line.substr(line.rfind(' ') + 1));
        }
        EXPECT_EQ(names, row.names) << row.what;
        EXPECT_EQ(otherReceived, row.otherReceived) << row.what;
        // The TYPE line for the program series appears only when there is at least one program. An
        // empty list writes no program family at all.
        EXPECT_EQ(text.find("# TYPE darvik_program_period_received_bytes") != std::string::npos,
                  !row.programs.empty())
            << row.what;
    }
}

// An empty text is accepted and yields an empty path. Every refused text is expected to leave the
// path empty and to give the message below.
TEST(MetricsPath, AnAbsolutePathEndingInProm) {
    const struct {
        const char* text;
        const char* path; // null: refused
    } rows[] = {
        {"", ""},
        {"/var/lib/darvik-metrics/alice.prom", "/var/lib/darvik-metrics/alice.prom"},
        {"/a.prom", "/a.prom"},
        {"darvik.prom", nullptr},
        {"./darvik.prom", nullptr},
        {"~/darvik.prom", nullptr},
        {"/var/lib/metrics/darvik.txt", nullptr},
        {"/var/lib/metrics/.prom", nullptr},
        {"/var/lib/metrics.prom/", nullptr},
        {"/tmp/x.prom.tmp", nullptr},
    };
    for (const auto& row : rows) {
        // Pre-set, so the test shows ParseMetricsPath overwrites the path on every outcome,
        // including refusal.
        CString path = "stale";
        CString message;
        const bool taken = ParseMetricsPath(row.text, path, message);
        EXPECT_EQ(taken, row.path != nullptr) << row.text;
        EXPECT_STREQ(path, row.path ? row.path : "") << row.text;
        if (!taken) {
            EXPECT_EQ(std::string(message.GetString()),
                      std::string("Metrics \"") + row.text +
                          "\" is not an absolute path of a file ending in .prom: no metrics are written");
        }
    }
    CString path, message;
    // An escape byte in the rejected text appears as '?' in the message, the same printable form
    // the label escaping uses.
    EXPECT_FALSE(ParseMetricsPath("\x1b[2J.prom", path, message));
    EXPECT_STREQ(message,
                 "Metrics \"?[2J.prom\" is not an absolute path of a file ending in .prom: no metrics are "
                 "written");
}

TEST(MetricsRules, PromtoolChecksAndTestsTheHouseholdRules) {
    DARVIK_REQUIRE(ProgramMissing(PROMTOOL, "prometheus"));
    CTempDir dir;
    // `check rules` validates the rule file. `test rules` runs the unit tests that go with it.
    // Each must exit with status zero and print SUCCESS.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"check", "rules", DARVIK_RULES}, {"test", "rules", DARVIK_RULES_TEST}}) {
        const CReportRun run = RunProcess(PROMTOOL, args, dir.Path(), {});
        EXPECT_EQ(run.status, 0) << args[0] << " " << args[1] << ":\n" << run.out << run.err;
        EXPECT_NE(run.out.find("SUCCESS"), std::string::npos) << run.out;
    }
}
