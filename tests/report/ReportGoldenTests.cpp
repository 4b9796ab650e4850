/*
 * Runs darvik-report as a child process in a temporary directory, with its clock fixed at NOW and
 * its profile, home and data directories redirected into that directory, against day files that
 * ReportTest lays out in SetUp. Each test rewrites the profile through Profile() before running
 * the report, because the fixture's files persist across every Report() call within one test. The
 * outputs are checked in four ways: whole transcripts compared with golden files, JSON parsed back
 * and summed, exact status codes, and the files on disk compared before and after. ExpectGolden
 * rewrites the golden files when DARVIK_UPDATE_GOLDEN is set.
 */
#include "tests/report/ReportProcess.h"

#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using darvik::test::CReportRun;
using darvik::test::CTempDir;
using darvik::test::RunProcess;

namespace {

// The report's clock, passed to RunProcess on every run: today is the 15th, inside the period that
// starts on 1 March.
constexpr const char* NOW = "2011-03-15 12:00:00";
constexpr time_t LAST_SAVE = 1300186740; // 11:59:00 in Berlin
// The plan every test starts with: a 2 GB limit, read as 2,000,000,000 bytes by
// JsonParsesBackWithItsLayout, and a warning at 90. Its lines end in CRLF, while EXCEEDED and most
// other profiles use LF, so the golden rows read both kinds of line ending.
constexpr const char* PLAN = "[Init]\r\nFirstDay=31\r\nLimit=2 GB\r\nWarn=90\r\n";
constexpr const char* NO_PLAN = "[Init]\r\nFirstDay=31\r\n";
// 76,916,642 bytes so far against 50 MB: 26,916,642 over the limit.
constexpr const char* EXCEEDED = "[Init]\nFirstDay=31\nLimit=50 MB\n";
// Every placeholder once, grouped by kind, so the "format" and "format-no-plan" goldens show each
// placeholder's text with a plan and without one.
const std::string PLACEHOLDERS =
    "{today} {first} {last} | {received} {sent} {period} {day} {estimate} | "
    "{received_bytes} {sent_bytes} {period_bytes} {day_bytes} {estimate_bytes} | "
    "{limit} {used} {left} {share}% {days_left} {budget} {warn} | {unreadable} {{x}}";
// Includes {over}, which PLACEHOLDERS leaves out, so the three format-plan goldens show it under
// the limit, past it and with no plan.
const std::string PLAN_PLACEHOLDERS =
    "{limit}: {used} used ({share}%), {left} left, {over} over, {budget} a day";

// The whole file, byte for byte. A file that cannot be opened gives an empty string, so a missing
// golden fails the comparison instead of stopping the run.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Truncates and writes in binary, so the CRLF endings of day files reach the disk unchanged.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Day files of four periods with a first day of 31: 1-30 December, 31 December to 30 January,
// 31 January to 28 February (the short month) and from 1 March, today the 15th. Every fourth
// day has no file; one file cannot be read, today's has the connection line, one day carries
// more than 4 GiB, and tomorrow's file must not count.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::create_directories(m_dir.Path() + "/days");
        fs::create_directories(m_dir.Path() + "/config");
        // Counts the generated days from 1 for 2010-12-01; every day whose count is a multiple of
        // four is skipped (the 4th, 8th, ... of December, and 2 March later on).
        int n = 0;
        // Stops before 2011-03-16, so the last generated day is today; the day files written below
        // replace generated ones or add tomorrow's file.
        for (CDate date{2010, 12, 1}; !(date.year == 2011 && date.month == 3 && date.day == 16);
             date.Next()) {
            if (++n % 4 == 0)
                continue;
            // A value that tells day and month apart. For 2011-03-01: 1,000,000 × 1 + 12,345 × 3 =
            // 1,037,035 received, and 103,703 sent after integer division.
            const long long received = 1000000LL * date.day + 12345LL * date.month;
            Day(date.Text(), std::to_string(received) + "\r\n" + std::to_string(received / 10) + "\r\n");
        }
        // 5 GiB received on one day, which is beyond 32-bit counts.
        Day("2011-02-20", "5368709120\r\n1073741824\r\n");
        Day("2011-03-05", "garbage\r\n");
        // Today's file: 1,750,000 bytes in total. The third line is not a count, so
        // ReadsBesideTheProgramsLockAndWritesNothing expects {day_bytes} to give exactly
        // 1,750,000.
        Day("2011-03-15", "1500000\r\n250000\r\nconnection 0123abcd-ef 3 999 888\r\n");
        // Tomorrow, relative to NOW. Its large count would show in every total if it were counted.
        Day("2011-03-16", "999999999\r\n1\r\n");
        // It would add 7 and 7 to March if it were read as a day file.
        WriteAll(Days() + "/darvik.2011-3-1.txt", "7\r\n7\r\n"); // not a day file's name
        // Saved a minute before NOW, today's file last: the metrics' time of the last save.
        for (const auto& entry : std::filesystem::directory_iterator(Days())) {
            const bool today = entry.path().filename() == "darvik.2011-03-15.txt";
            // times[0] is the access time and times[1] the modification time. Today's file is
            // modified at LAST_SAVE and every other file 600 s earlier, so the newest modification
            // belongs to today's file.
            const timespec times[2] = {{LAST_SAVE - 60, 0}, {today ? LAST_SAVE : LAST_SAVE - 600, 0}};
            utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
        }
        // The default plan, for tests that never call Profile themselves.
        Profile(PLAN);
    }

    // A calendar date that can only move forward, one day at a time.
    struct CDate {
        int year, month, day;
        void Next() {
            // No leap years: the dates generated here run from December 2010 to March 2011, where
            // February has 28 days.
            static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            if (++day > lengths[month - 1]) {
                day = 1;
                if (++month > 12) {
                    month = 1;
                    ++year;
                }
            }
        }
        std::string Text() const {
            char text[40]; // room for any int, so the compiler sees nothing cut
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
            return text;
        }
    };

    std::string Days() const { return m_dir.Path() + "/days"; }
    // Writes darvik.<date>.txt; `date` is a YYYY-MM-DD string as made by CDate::Text.
    void Day(const std::string& date, const std::string& content) {
        WriteAll(Days() + "/darvik." + date + ".txt", content);
    }
    void Profile(const std::string& text) { WriteAll(m_dir.Path() + "/config/darvik.ini", text); }

    // The report in the test's directory, its day files given as "days", at NOW.
    CReportRun Report(std::vector<std::string> args, std::vector<std::string> environment = {}) {
        // The profile is read from config/darvik.ini, where Profile() writes it.
        environment.push_back("XDG_CONFIG_HOME=" + m_dir.Path() + "/config");
        environment.push_back("HOME=" + m_dir.Path() + "/home");
        // An entry without "=" leaves the variable unset, as the Row of
        // TheDefaultDirectoryAndTheHintForTheCurrentOne shows. The default data directory then
        // falls back to HOME.
        environment.push_back("XDG_DATA_HOME");
        // The files' times as they are, for the metrics' last save: not moved with the clock.
        environment.push_back("NO_FAKE_STAT=1");
        // Runs in m_dir, which is why every --dir argument is the relative "days".
        return RunProcess(DARVIK_REPORT, args, m_dir.Path(), environment, NOW);
    }

    CTempDir m_dir;
};

// The golden text: standard output, standard error and the exit status.
std::string Transcript(const CReportRun& run) {
    // Section markers separate the streams, so output moved from one stream to the other changes
    // the transcript.
    return run.out + "--- standard error\n" + run.err + "--- exit status " + std::to_string(run.status) +
           "\n";
}

// The golden text of `run`, the test's directory `dir` in it written as "<dir>".
void ExpectGolden(const std::string& name, const CReportRun& run, const std::string& dir) {
    const std::string path = std::string(DARVIK_GOLDEN_DIR) + "/" + name + ".txt";
    std::string transcript = Transcript(run);
    // Replaces every occurrence of the temporary path, so a golden file does not depend on where
    // CTempDir puts the directory.
    for (std::size_t at; (at = transcript.find(dir)) != std::string::npos;)
        transcript.replace(at, dir.size(), "<dir>");
    // Masks any user="..." label value, so a golden file does not depend on the account that runs
    // the test.
    transcript = std::regex_replace(transcript, std::regex("user=\"[^\"]*\""), "user=\"<user>\"");
    // The golden file is written before it is read back, so an update run passes and leaves the
    // new text for the diff.
    if (std::getenv("DARVIK_UPDATE_GOLDEN") != nullptr)
        WriteAll(path, transcript);
    EXPECT_EQ(transcript, ReadAll(path)) << name << " (DARVIK_UPDATE_GOLDEN=1 rewrites " << path << ")";
}

} // namespace

TEST_F(ReportTest, GoldenOutputs) {
    struct Row {
        const char* name;
        const char* profile;
        std::vector<std::string> args;
    } rows[] = {
        {"default-plan", PLAN, {"--dir", "days"}},
        {"default-no-plan", NO_PLAN, {"--dir", "days"}},
        {"default-exceeded", EXCEEDED, {"--dir", "days"}},
        {"default-binary-plan", "[Init]\nFirstDay=31\nLimit=1.5 GiB\n", {"--dir", "days"}},
        {"periods", PLAN, {"--dir", "days", "--periods", "5"}},
        {"json", PLAN, {"--dir", "days", "--json", "--periods", "3"}},
        {"json-no-plan", NO_PLAN, {"--dir", "days", "--json"}},
        {"format", PLAN, {"--dir", "days", "--format", PLACEHOLDERS}},
        {"format-no-plan", NO_PLAN, {"-d", "days", "-f", PLACEHOLDERS}},
        {"json-exceeded", EXCEEDED, {"--dir", "days", "--json"}},
        {"format-plan-under-limit", PLAN, {"--dir", "days", "--format", PLAN_PLACEHOLDERS}},
        {"format-plan-exceeded", EXCEEDED, {"--dir", "days", "--format", PLAN_PLACEHOLDERS}},
        {"format-plan-no-plan", NO_PLAN, {"--dir", "days", "--format", PLAN_PLACEHOLDERS}},
        {"alert-with-output", PLAN, {"--dir", "days", "--alert", "50", "--format", "{share}"}},
        {"malformed-profile",
         "[Init]\nFirstDay=31\nLimit=lots\nWarn=0\n",
         {"--dir", "days", "--format", "{limit}"}},
        {"metrics-plan",
         "[Init]\nFirstDay=31\nLimit=2 GB\nWarn=90\nPlan=home\n",
         {"--dir", "days", "--metrics"}},
        {"metrics-no-plan", NO_PLAN, {"--dir", "days", "--metrics"}},
        {"metrics-malformed-plan", "[Init]\nFirstDay=31\nPlan=our home\n", {"--dir", "days", "-m"}},
    };
    // Each row overwrites the profile before its report; only the profile and the arguments vary
    // between rows.
    for (const Row& row : rows) {
        Profile(row.profile);
        ExpectGolden(row.name, Report(row.args), m_dir.Path());
    }
}

TEST_F(ReportTest, JsonParsesBackWithItsLayout) {
    const CReportRun run = Report({"--dir", "days", "--json", "--periods", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    // ordered_json keeps the keys in the order they were printed, which the key list below checks.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out);
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "today", "directory", "first_day", "period", "plan",
                                              "periods", "unreadable"}));
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["today"], "2011-03-15");
    // The current period: FirstDay=31 falls back to the 1st in a 30-day month, giving 1 to 30
    // March.
    const auto& period = json["period"];
    EXPECT_EQ(period["first"], "2011-03-01");
    EXPECT_EQ(period["last"], "2011-03-30");
    const std::regex date("[0-9]{4}-[0-9]{2}-[0-9]{2}");
    std::int64_t received = 0, sent = 0;
    // Sums the days, so the check below shows the period's totals are the sum of its day entries.
    for (const auto& day : period["days"]) {
        EXPECT_TRUE(std::regex_match(day["date"].get<std::string>(), date));
        ASSERT_TRUE(day["received"].is_number_integer() && day["sent"].is_number_integer());
        EXPECT_EQ(day["total"], day["received"].get<std::int64_t>() + day["sent"].get<std::int64_t>());
        received += day["received"].get<std::int64_t>();
        sent += day["sent"].get<std::int64_t>();
    }
    // The 16th has a file but lies after NOW.
    EXPECT_EQ(period["days"].back()["date"], "2011-03-15") << "tomorrow's file does not count";
    EXPECT_EQ(period["received"], received);
    EXPECT_EQ(period["sent"], sent);
    const auto& plan = json["plan"];
    EXPECT_EQ(plan["limit"], 2000000000);
    EXPECT_EQ(plan["used"], received + sent);
    // Left never goes below zero. The shown plan is far from its limit, so here it equals the
    // limit minus what was used.
    EXPECT_EQ(plan["left"], std::max<std::int64_t>(2000000000 - received - sent, 0));
    // The budget divides what is left over the days from today to the period's end: 15 to 30 March
    // is 16 days.
    EXPECT_EQ(plan["daily_budget"], plan["left"].get<std::int64_t>() / 16);
    ASSERT_EQ(json["periods"].size(), 3u);
    // With --periods 3 the list runs from the oldest to the current period: the month that starts
    // on 31 December, the one that ends on 28 February, then March.
    EXPECT_EQ(json["periods"][0]["first"], "2010-12-31");
    EXPECT_EQ(json["periods"][1]["first"], "2011-01-31");
    EXPECT_EQ(json["periods"][1]["last"], "2011-02-28");
    EXPECT_EQ(json["periods"][2]["current"], true);
    EXPECT_EQ(json["periods"][2]["total"], period["total"]);
    EXPECT_EQ(json["unreadable"], nlohmann::ordered_json::array({"darvik.2011-03-05.txt"}));

    // Without a limit there is no plan object, and without --periods there is no periods list;
    // both are printed as null.
    Profile(NO_PLAN);
    const nlohmann::json noPlan = nlohmann::json::parse(Report({"--dir", "days", "--json"}).out);
    EXPECT_TRUE(noPlan["plan"].is_null());
    EXPECT_TRUE(noPlan["periods"].is_null());
}

// Each row runs the same profile three ways: the text report, --json and --format. The current
// period so far holds 76,916,642 bytes. At 50 MB, over is 76,916,642 − 50,000,000 = 26,916,642,
// shown as 26.92 MB. At 76,916,641 bytes, over is 1 byte, printed as 0.00 MB but still present in
// the JSON. At exactly 76,916,642 there is no over key at all. At 0.05 GiB = 53,687,091 bytes,
// over is 23,229,551. Under the 2 GB plan, left is 1,923,083,358 and {over} prints zero in the
// limit's unit.
TEST_F(ReportTest, PastTheLimitOverStandsBesideALeftOfZero) {
    struct Row {
        const char* profile;
        const char* text;          // the plan's lines after "Used"
        nlohmann::json left, over; // null: no key
        const char* format;        // {left} {over}
    } rows[] = {
        {EXCEEDED, "Left           0.00 MB\nOver           26.92 MB\nDays left", 0, 26916642,
         "0.00 MB 26.92 MB"},
        {"[Init]\nFirstDay=31\nLimit=76.916641 MB\n",
         "Left           0.00 MB\nOver           0.00 MB\nDays left", 0, 1, "0.00 MB 0.00 MB"},
        {"[Init]\nFirstDay=31\nLimit=76.916642 MB\n", "Left           0.00 MB\nDays left", 0, nullptr,
         "0.00 MB 0.00 MB"},
        {"[Init]\nFirstDay=31\nLimit=0.05 GiB\n",
         "Left           0.00 GiB\nOver           0.02 GiB\nDays left", 0, 23229551, "0.00 GiB 0.02 GiB"},
        {PLAN, "Left           1.92 GB\nDays left", 1923083358, nullptr, "1.92 GB 0.00 GB"},
    };
    // Profile, text, JSON and format are all checked within a single row, so a failure names the
    // profile that caused it.
    for (const Row& row : rows) {
        Profile(row.profile);
        const CReportRun text = Report({"--dir", "days"});
        EXPECT_NE(text.out.find(row.text), std::string::npos) << row.profile << text.out;
        const nlohmann::json plan = nlohmann::json::parse(Report({"--dir", "days", "--json"}).out)["plan"];
        EXPECT_EQ(plan["left"], row.left) << row.profile;
        EXPECT_EQ(plan.contains("over") ? plan["over"] : nlohmann::json(), row.over) << row.profile;
        EXPECT_EQ(Report({"--dir", "days", "--format", "{left} {over}"}).out, std::string(row.format) + "\n")
            << row.profile;
    }
}

// Status 1 means the share has reached the threshold. 76,916,642 of 100,000,000 is 76.9166 %, so
// 76.91 gives 1 and 76.92 gives 0. Under the 2 GB plan the share is 3.846 %, between 3.8 and 3.9.
// Of 70 MB it is 109.88 %, between 109.8 and 110. Status 2 covers a missing or malformed limit, a
// threshold of zero or below, a threshold that is not a number, and a missing threshold.
TEST_F(ReportTest, AlertStatus) {
    // The current period holds 76,916,642 bytes so far: 76.9 % of 100 MB, 109.9 % of 70 MB.
    constexpr const char* MB100 = "[Init]\nFirstDay=31\nLimit=100 MB\n";
    constexpr const char* MB70 = "[Init]\nFirstDay=31\nLimit=70 MB\n";
    struct Row {
        const char* profile;
        std::vector<std::string> args;
        int status;
    } rows[] = {
        {MB100, {"--alert", "50"}, 1},
        {MB100, {"--alert", "76.9"}, 1},
        {MB100, {"--alert", "76.91"}, 1},
        {MB100, {"--alert", "76.92"}, 0},
        {MB100, {"--alert", "77"}, 0},
        {MB100, {"--alert", "100"}, 0},
        {PLAN, {"--alert", "3.8"}, 1},
        {PLAN, {"--alert", "3.9"}, 0},
        {MB70, {"--alert", "100"}, 1},
        {MB70, {"--alert", "109.8"}, 1},
        {MB70, {"--alert", "110"}, 0},
        {NO_PLAN, {"--alert", "50"}, 2},
        {"[Init]\nLimit=broken\n", {"--alert", "50"}, 2},
        {PLAN, {"--alert", "0"}, 2},
        {PLAN, {"--alert", "-5"}, 2},
        {PLAN, {"--alert", "lots"}, 2},
        {PLAN, {"--alert"}, 2},
    };
    for (const Row& row : rows) {
        Profile(row.profile);
        std::vector<std::string> args = {"--dir", "days"};
        // The alert arguments follow the --dir days that every row shares.
        args.insert(args.end(), row.args.begin(), row.args.end());
        const CReportRun run = Report(args);
        std::string what = row.profile;
        for (const std::string& arg : row.args)
            what += " " + arg;
        // `what` names the profile and arguments, so a failure points to its row.
        EXPECT_EQ(run.status, row.status) << what << "\n" << run.err;
        // --alert prints nothing on standard output, whatever its status.
        EXPECT_EQ(run.out, "") << what;
    }
    Profile(PLAN);
    // A directory that cannot be read counts as status 2 under --alert, just as a bad plan does.
    EXPECT_EQ(Report({"--dir", "no-such-dir", "--alert", "50"}).status, 2);
    WriteAll(m_dir.Path() + "/a-file", "");
    EXPECT_EQ(Report({"--dir", "a-file", "--alert", "50"}).status, 2) << "a directory that cannot be read";
}

TEST_F(ReportTest, BadInputIsOneLineAndStatusTwo) {
    // Each row is appended after --dir days. It covers unknown options, missing or empty values,
    // --periods at 0, with trailing text, above 1200 or overflowing, malformed or unknown
    // placeholders, options that conflict with --json, --format or --metrics, a stray operand, a
    // missing directory, and --output without --metrics or without a name.
    const std::vector<std::string> rows[] = {
        {"--bogus"},
        {"-x"},
        {"--dir"},
        {"--dir", ""},
        {"--periods", "0"},
        {"--periods", "12x"},
        {"--periods", "1201"},
        {"--periods", "99999999999999999999"},
        {"--format", "{nope}"},
        {"--format", "{period"},
        {"--format", "period}"},
        {"--format", "{}", "--json"},
        {"--json", "--format", "{period}"},
        {"--format", "{period}", "--periods", "2"},
        {"stray"},
        {"--dir", "no-such-dir"},
        {"--metrics", "--json"},
        {"--metrics", "--format", "{period}"},
        {"--periods", "2", "--metrics"},
        {"--output", "x.prom"},
        {"--metrics", "--output"},
        {"--metrics", "--output", ""},
    };
    for (const std::vector<std::string>& args : rows) {
        std::vector<std::string> full = {"--dir", "days"};
        full.insert(full.end(), args.begin(), args.end());
        const CReportRun run = Report(full);
        std::string what;
        for (const std::string& arg : args)
            what += arg + " ";
        EXPECT_EQ(run.status, 2) << what;
        EXPECT_EQ(run.out, "") << what;
        // rfind at position 0 checks only for the prefix.
        EXPECT_EQ(run.err.rfind("darvik-report: ", 0), 0u) << what << run.err;
        // Exactly one newline: the whole complaint fits on a single line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << run.err;
    }
}

// Every option the report takes must appear in the help text.
TEST_F(ReportTest, HelpAndVersion) {
    const CReportRun help = Report({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: darvik-report [OPTION]..."), std::string::npos);
    for (const char* option : {"--dir", "--periods", "--json", "--format", "--alert", "--metrics", "--output",
                               "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const CReportRun version = Report({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("darvik-report ") + DARVIK_VERSION_TEXT + "\n");
}

// The current directory here is "days", which has day files for the hint below. Only 14 March has
// data in the data directories, and it falls inside the current period.
TEST_F(ReportTest, TheDefaultDirectoryAndTheHintForTheCurrentOne) {
    namespace fs = std::filesystem;
    const std::string data = m_dir.Path() + "/data";
    fs::create_directories(data + "/darvik");
    fs::create_directories(m_dir.Path() + "/home/.local/share/darvik");
    WriteAll(data + "/darvik/darvik.2011-03-14.txt", "100\r\n20\r\n");
    // A different day's total under HOME (300 + 40 = 340), so the result shows which directory was
    // read.
    WriteAll(m_dir.Path() + "/home/.local/share/darvik/darvik.2011-03-14.txt", "300\r\n40\r\n");
    const std::string home = m_dir.Path() + "/home";
    struct Row {
        const char* what;
        std::string dataHome; // empty: unset
        const char* out;
        int status;
    } rows[] = {
        {"XDG_DATA_HOME", data, "120\n", 0},
        {"no XDG_DATA_HOME", "", "340\n", 0},
        {"a relative XDG_DATA_HOME", "data", "340\n", 0},
    };
    // Absolute XDG_DATA_HOME: data/darvik gives 100 + 20 = 120. Unset, or set to the relative
    // "data": HOME/.local/share/darvik gives 340. So a relative value is passed over.
    for (const Row& row : rows) {
        std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + m_dir.Path() + "/config", "HOME=" + home,
                                                row.dataHome.empty() ? "XDG_DATA_HOME"
                                                                     : "XDG_DATA_HOME=" + row.dataHome};
        // No --dir: the report must choose the default directory itself.
        const CReportRun run = RunProcess(DARVIK_REPORT, {"--format", "{period_bytes}"},
                                          m_dir.Path() + "/days", environment, NOW);
        EXPECT_EQ(run.out, row.out) << row.what;
        EXPECT_EQ(run.status, row.status) << row.what;
        EXPECT_EQ(run.err, "") << row.what;
    }

    // The default directory without day files, the current one with them: the report says so.
    fs::remove(data + "/darvik/darvik.2011-03-14.txt");
    std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + m_dir.Path() + "/config", "HOME=" + home,
                                            "XDG_DATA_HOME=" + data};
    // The default directory now exists but is empty, while the current directory "days" holds day
    // files: the report reads the empty default, prints 0 and the hint, and succeeds.
    CReportRun run = RunProcess(DARVIK_REPORT, {"--format", "{period_bytes}"}, Days(), environment, NOW);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "0\n");
    EXPECT_EQ(run.err, "darvik-report: no day files in " + data +
                           "/darvik, but the current directory has some: darvik-report --dir . reads them\n");
    // The same for a default directory that does not exist; that alone is an error.
    fs::remove_all(data);
    // With the default directory gone, the same hint comes with status 2.
    run = RunProcess(DARVIK_REPORT, {}, Days(), environment, NOW);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "darvik-report: no directory " + data +
                           "/darvik, but the current directory has some: darvik-report --dir . reads them\n");
    // From m_dir, which has no day files of its own, the message points to --dir instead of the
    // current directory.
    run = RunProcess(DARVIK_REPORT, {}, m_dir.Path(), environment, NOW);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "darvik-report: no directory " + data + "/darvik; --dir names another\n");
}

// The same runs while the program's lock is held, then without a profile. Each time a snapshot
// taken before and after must match.
TEST_F(ReportTest, ReadsBesideTheProgramsLockAndWritesNothing) {
    namespace fs = std::filesystem;
    // The state of every file: its name, bytes and modification time.
    auto snapshot = [this]() {
        std::string state;
        // Covers every file under m_dir with its path, modification time and contents, so a new,
        // rewritten or touched file changes the snapshot.
        for (const auto& entry : fs::recursive_directory_iterator(m_dir.Path())) {
            state += entry.path().string() + " " +
                     std::to_string(entry.last_write_time().time_since_epoch().count());
            if (entry.is_regular_file())
                state += " " + ReadAll(entry.path().string());
            state += "\n";
        }
        return state;
    };
    // darvik holds today's file under an exclusive lock while it runs.
    const int fd = open((Days() + "/darvik.2011-03-15.txt").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes the test fail at once if the lock cannot be taken, instead of waiting.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const std::string before = snapshot();
    // 1,500,000 + 250,000: the locked file is still read.
    EXPECT_EQ(Report({"--dir", "days", "--format", "{day_bytes}"}).out, "1750000\n");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--dir", "days"},
                                               {"--dir", "days", "--json", "--periods", "4"},
                                               {"--dir", "days", "--alert", "1"}})
        EXPECT_NE(Report(args).status, 2);
    // Any run with a status other than 2 was allowed above; here the only check is that nothing on
    // disk changed.
    EXPECT_EQ(snapshot(), before);
    close(fd);

    // Without a profile the report must neither fail nor create one.
    fs::remove(m_dir.Path() + "/config/darvik.ini");
    const std::string without = snapshot();
    EXPECT_EQ(Report({"--dir", "days"}).status, 0);
    EXPECT_EQ(snapshot(), without) << "no profile was made";
}

TEST_F(ReportTest, ProgramsGoldenOutputsAndWithoutFiguresAMessageAndSuccess) {
    // Goldens taken before any .apps file exists.
    ExpectGolden("apps-none", Report({"--dir", "days", "--apps"}), m_dir.Path());
    ExpectGolden("apps-none-json", Report({"--dir", "days", "--apps", "--json"}), m_dir.Path());
    ExpectGolden("apps-none-format", Report({"--dir", "days", "--format", "{app} {app_total} {app_bytes}"}),
                 m_dir.Path());

    // Today's; the 3rd's, whose programs received more than its total (scaled down); one of the
    // period before; one the files do not count (not readable, and tomorrow's).
    const auto apps = [&](const std::string& date, const std::string& lines) {
        // Each file starts with the header line "darvik-apps 1". The 7 March file gets
        // "darvik-apps 2" after that header, which makes it the unreadable one.
        WriteAll(Days() + "/darvik." + date + ".apps", "darvik-apps 1\n" + lines);
    };
    // Today's programs: 900,000 + 300,000 + 100,000 received, against 1,500,000 in today's day
    // file.
    apps("2011-03-15", "program\tapp\t900000\t200000\torg.mozilla.firefox\tFirefox\n"
                       "program\tservice\t300000\t0\tapt-daily-upgrade.service\t\n"
                       "program\tothers\t100000\t10000\t\t\n"
                       "epoch\t9f3c2a61d0b4e877\n"
                       "count\tapp\t4026531840\t5\t900000\t200000\torg.mozilla.firefox\n");
    // 4,000,000 received by programs against 3,037,035 in the 3 March day file, so the report must
    // scale them down.
    apps("2011-03-03", "program\tservice\t3000000\t100000\tapt-daily-upgrade.service\t\n"
                       "program\tapp\t1000000\t50000\torg.mozilla.firefox\tFirefox\n");
    // A day of the previous period, which shows up only with --periods.
    apps("2011-02-20", "program\tapp\t5000000000\t1000000000\torg.mozilla.firefox\tFirefox\n");
    apps("2011-03-07", "darvik-apps 2\n");
    // Tomorrow's file, which must not count.
    apps("2011-03-16", "program\tapp\t999999999\t0\tx\t\n");
    struct Row {
        const char* name;
        std::vector<std::string> args;
    } rows[] = {
        {"apps", {"--dir", "days", "--apps"}},
        {"apps-periods", {"--dir", "days", "--apps", "--periods", "2"}},
        {"apps-json", {"--dir", "days", "--apps", "--json", "--periods", "2"}},
        {"apps-format", {"--dir", "days", "--format", "{app} {app_total} {app_bytes}"}},
    };
    for (const Row& row : rows)
        ExpectGolden(row.name, Report(row.args), m_dir.Path());

    // Programs and other make the period's total exactly, each direction.
    const nlohmann::json json = nlohmann::json::parse(Report({"--dir", "days", "--apps", "--json"}).out);
    // Programs plus "other" must equal the period's received and sent bytes exactly, even after
    // the scaling for the 3rd.
    const auto& period = json["period"];
    std::int64_t received = period["apps"]["other"]["received"], sent = period["apps"]["other"]["sent"];
    for (const auto& program : period["apps"]["programs"]) {
        received += program["received"].get<std::int64_t>();
        sent += program["sent"].get<std::int64_t>();
    }
    EXPECT_EQ(received, period["received"].get<std::int64_t>());
    EXPECT_EQ(sent, period["sent"].get<std::int64_t>());
    // --apps has no effect together with --format and is rejected.
    EXPECT_EQ(Report({"--dir", "days", "--apps", "--format", "{app}"}).status, 2);

    // The metrics carry the same programs, and they with other make the period's total too.
    const std::string metrics = Report({"--dir", "days", "--metrics"}).out;
    std::istringstream lines(metrics);
    std::map<std::string, std::int64_t> byProgram; // by program label
    for (std::string line; std::getline(lines, line);) {
        // Reads only this family's lines that carry a program label, and adds up their values per
        // label.
        const std::string family = "darvik_program_period_received_bytes{";
        const std::size_t label = line.find("program=\"");
        if (line.rfind(family, 0) != 0 || label == std::string::npos)
            continue;
        // label + 9 skips `program="`; the label ends at the next quote.
        const std::size_t end = line.find('"', label + 9);
        // The sample's value is the text after the last space.
        byProgram[line.substr(label + 9, end - label - 9)] += std::stoll(line.substr(line.rfind(' ') + 1));
    }
    std::int64_t sum = 0;
    for (const auto& [name, bytes] : byProgram)
        sum += bytes;
    EXPECT_EQ(sum, period["received"].get<std::int64_t>()) << metrics;
    // The received metrics sum to the period's total, "other" included.
    EXPECT_TRUE(byProgram.count("Firefox") && byProgram.count("other") && byProgram.count("other users"))
        << metrics;
    // A program with an empty name in the JSON is labelled "other users" in the metrics.
    for (const auto& program : period["apps"]["programs"])
        EXPECT_EQ(byProgram[program["name"].get<std::string>() == "" ? "other users"
                                                                    : program["name"].get<std::string>()],
                  program["received"].get<std::int64_t>())
            << program;
}

TEST_F(ReportTest, MetricsPassPromtoolsCheck) {
    constexpr const char* PROMTOOL = "/usr/bin/promtool";
    // Skips the test when promtool is not installed.
    DARVIK_REQUIRE(darvik::test::ProgramMissing(PROMTOOL, "prometheus"));
    for (const char* profile : {PLAN, NO_PLAN}) {
        Profile(profile);
        const CReportRun report = Report({"--dir", "days", "--metrics", "--output", "days.prom"});
        ASSERT_EQ(report.status, 0) << report.err;
        // The file goes to promtool on standard input through the shell, in m_dir, where --output
        // wrote it.
        const CReportRun check = RunProcess(
            "/bin/sh", {"-c", std::string(PROMTOOL) + " check metrics < days.prom"}, m_dir.Path(), {});
        EXPECT_EQ(check.status, 0) << profile << check.out << check.err;
    }
}

TEST_F(ReportTest, TheMetricsFileIsReplacedWholeWhileReadersReadIt) {
    namespace fs = std::filesystem;
    fs::create_directories(m_dir.Path() + "/empty");
    fs::create_directories(m_dir.Path() + "/out");
    const std::string file = m_dir.Path() + "/out/darvik.prom";
    // Two different contents, written by turns: a reader must only ever see one of them whole.
    const std::string full = Report({"--dir", "days", "--metrics"}).out;
    // The metrics of an empty directory; they must differ from the full ones, or a mixed read
    // could go unnoticed.
    const std::string empty = Report({"--dir", "empty", "--metrics"}).out;
    ASSERT_NE(full, empty);
    ASSERT_NE(full.find("darvik_plan_warn_ratio"), std::string::npos);

    // Even-numbered writes use days and odd ones use empty, so the last write (number 39) leaves
    // the empty contents.
    constexpr int WRITES = 40;
    std::atomic<int> written{0};
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        for (int i = 0; i < WRITES; ++i) {
            const CReportRun run =
                Report({"--dir", i % 2 == 0 ? "days" : "empty", "--metrics", "--output", "out/darvik.prom"});
            // A write fails if its status is not zero, if it prints anything on standard output,
            // or if it reports a write error. Only the flag is set here; it is checked after the
            // join.
            if (run.status != 0 || !run.out.empty() || run.err.find("cannot write") != std::string::npos)
                failed = true;
            written = i + 1;
        }
    });
    // `seen` counts the reads that found the file; the first reads can come before any write has
    // created it.
    int reads = 0, seen = 0;
    std::set<std::string> strays; // names beside the file that a textfile collector would take
    // Reads as fast as it can until the writer has finished. Each read must match one of the two
    // contents exactly.
    while (written < WRITES) {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::ostringstream content;
            content << in.rdbuf();
            ++seen;
            const std::string text = content.str();
            if (text != full && text != empty) {
                ADD_FAILURE() << "read " << reads << " saw a partial file of " << text.size() << " bytes:\n"
                              << text << "\nnot\n"
                              << full << "\nnor\n"
                              << empty;
                break;
            }
        }
        for (const auto& entry : fs::directory_iterator(m_dir.Path() + "/out")) {
            const std::string name = entry.path().filename();
            // A name counts as a stray if it is not darvik.prom and either ends in .prom or is
            // shorter than five characters.
            if (name != "darvik.prom" && (name.size() < 5 || name.compare(name.size() - 5, 5, ".prom") == 0))
                strays.insert(name);
        }
        ++reads;
    }
    // Joining first makes `failed` and the file's contents final.
    writer.join();
    EXPECT_FALSE(failed) << "a write failed";
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(strays.empty()) << *strays.begin();
    EXPECT_EQ(ReadAll(file), empty) << "the last write";
    // Only darvik.prom remains in out.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path() + "/out"), fs::directory_iterator()), 1)
        << "no temporary file is left";
    RecordProperty("reads", reads);

    // A write that cannot land leaves what stands there and no temporary file.
    fs::create_directories(m_dir.Path() + "/out/taken.prom");
    // Each write fails for its own reason: a missing directory, and a directory standing at the
    // file's name.
    const struct {
        const char* output;
        const char* err;
    } rows[] = {
        {"no-such-dir/darvik.prom",
         "cannot write the file no-such-dir/darvik.prom: No such file or directory"},
        {"out/taken.prom", "cannot write the file out/taken.prom: Is a directory"},
    };
    for (const auto& row : rows) {
        const CReportRun run = Report({"--dir", "empty", "--metrics", "--output", row.output});
        EXPECT_EQ(run.status, 2) << row.output;
        EXPECT_EQ(run.out, "") << row.output;
        // The message repeats the path as given, together with the system's error text.
        EXPECT_EQ(run.err, std::string("darvik-report: ") + row.err + "\n");
    }
    // The failed write left the directory where it was.
    EXPECT_TRUE(fs::is_directory(m_dir.Path() + "/out/taken.prom"));
    // darvik.prom and taken.prom: the failed writes added nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path() + "/out"), fs::directory_iterator()), 2);
}
