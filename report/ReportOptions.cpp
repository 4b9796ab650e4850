/*
 * Parses darvik-report's command line with getopt_long into a fresh CReportOptions. Each option
 * first only records itself. The combinations are then checked, and one output is chosen in the
 * order metrics, JSON, format, periods, then none for --alert alone. Every failure leaves a
 * one-line message in `error`, with words from the command line passed through Printable.
 */
#include "report/ReportOptions.h"

#include "accounting/dayfiles/WholeNumber.h"
#include "text/Printable.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

namespace {

// 1200 periods is the largest value --periods accepts.
constexpr int MAX_PERIODS = 1200; // a hundred years

// Each long option returns the same letter as its short form, so one switch handles both
// spellings; the all-null entry ends the table.
const option LONG_OPTIONS[] = {
    {"dir", required_argument, nullptr, 'd'},
    {"periods", required_argument, nullptr, 'p'},
    {"json", no_argument, nullptr, 'j'},
    {"format", required_argument, nullptr, 'f'},
    {"alert", required_argument, nullptr, 'a'},
    {"metrics", no_argument, nullptr, 'm'},
    {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"apps", no_argument, nullptr, 'A'},
    {nullptr, 0, nullptr, 0},
};
// The leading ":" makes getopt_long return ':' for a missing value instead of '?', so a missing
// value and an unknown option get different messages.
constexpr const char* SHORT_OPTIONS = ":d:p:jf:a:mo:hVA";

// A whole number from 1 to MAX_PERIODS, digits only.
bool ParsePeriods(const char* text, int& periods) {
    int value = 0;
    // Zero is rejected here: "0" fails, while "1" and "1200" pass.
    if (!ParseWholeNumber(text, MAX_PERIODS, value) || value < 1)
        return false;
    periods = value;
    return true;
}

// A percentage above 0 and up to 1000: digits with at most one decimal point.
bool ParsePercent(const char* text, double& percent) {
    // The character check rejects signs, spaces, exponents, "inf" and "nan", all of which strtod
    // would accept. For example, "80.5" and ".5" pass, while "." has no digit and "1e3" has a
    // letter.
    bool digit = false, point = false;
    for (const char* p = text; *p; ++p) {
        if (*p >= '0' && *p <= '9')
            digit = true;
        else if (*p == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!digit)
        return false;
    errno = 0;
    const double value = std::strtod(text, nullptr);
    // !(value > 0.0) rejects 0 and also NaN, and errno catches an out-of-range result.
    if (errno != 0 || !(value > 0.0) || value > 1000.0)
        return false;
    percent = value;
    return true;
}

// After a failed option, optind has moved past the word that held it, so argv[index - 1] is that
// word, with any "=value" dropped. Indexes outside the real words, which exclude the trailing
// null, give "?".
std::string OptionName(const std::vector<char*>& argv, int index) {
    if (index <= 0 || index > static_cast<int>(argv.size()) - 1)
        return "?";
    std::string word =
        argv[static_cast<std::size_t>(index - 1)] ? argv[static_cast<std::size_t>(index - 1)] : "";
    const std::size_t equals = word.find('=');
    return Printable(equals == std::string::npos ? word : word.substr(0, equals));
}

} // namespace

bool ParseReportArgs(const std::vector<std::string>& args, CReportOptions& options, std::string& error) {
    // Options are reset so nothing from an earlier call remains.
    options = CReportOptions();
    // getopt_long permutes its argument vector: it works on copies.
    std::vector<std::string> words(args.empty() ? std::vector<std::string>{"darvik-report"} : args);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // argv[argc] must be null, as for main's argument vector.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    bool json = false, periods = false, format = false, metrics = false, output = false;
    optind = 0; // starts getopt afresh, whatever an earlier parse left
    opterr = 0; // the errors are ours, one line each
    for (;;) {
        const int option = getopt_long(argc, argv.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (option == -1)
            break;
        switch (option) {
        case 'd':
            options.dir = optarg;
            // An empty --dir is rejected because RunReport treats an empty dir as "use the
            // default".
            if (options.dir.empty()) {
                error = "--dir needs a directory";
                return false;
            }
            break;
        case 'p':
            if (!ParsePeriods(optarg, options.periods)) {
                error =
                    "--periods needs a number of periods from 1 to 1200, not \"" + Printable(optarg) + "\"";
                return false;
            }
            periods = true;
            break;
        case 'j':
            json = true;
            break;
        case 'f':
            // The text is stored as given; RunReport parses the placeholders.
            options.format = optarg;
            format = true;
            break;
        case 'a':
            if (!ParsePercent(optarg, options.alertPercent)) {
                error =
                    "--alert needs a percentage above 0 and up to 1000, not \"" + Printable(optarg) + "\"";
                return false;
            }
            options.alert = true;
            break;
        case 'A':
            options.apps = true;
            break;
        case 'm':
            metrics = true;
            break;
        case 'o':
            options.file = optarg;
            if (options.file.empty()) {
                error = "--output needs a file";
                return false;
            }
            output = true;
            break;
        case 'h':
            options.help = true;
            break;
        case 'V':
            options.version = true;
            break;
        case ':':
            error = "option " + OptionName(argv, optind) + " needs a value";
            return false;
        default: { // a long option is named by its word, a short one (perhaps in a cluster) by optopt
            const std::string word = OptionName(argv, optind);
            // For example, "--foo" has optopt 0 and is named by its word, while "-x" or the "x" in
            // "-jx" is named as "-x" through optopt.
            const bool longOption = word.rfind("--", 0) == 0 || optopt == 0;
            error = "unknown option " +
                    (longOption ? word : Printable(std::string("-") + static_cast<char>(optopt))) +
                    "; --help lists the options";
            return false;
        }
        }
    }
    // Any word left after the options is rejected.
    if (optind < argc) {
        error = "unexpected argument \"" + Printable(words[static_cast<std::size_t>(optind)]) +
                "\"; --help lists the options";
        return false;
    }
    // When --format meets both --json and --periods, --json is the one named.
    if (format && (json || periods)) {
        error = json ? "--format and --json exclude each other" : "--format and --periods exclude each other";
        return false;
    }
    if (format && options.apps) {
        error = "--format and --apps exclude each other (--format has {app})";
        return false;
    }
    // The metrics carry the period's programs whenever there are figures.
    if (metrics && (json || format || periods || options.apps)) {
        error = std::string("--metrics and ") +
                (json      ? "--json"
                 : format  ? "--format"
                 : periods ? "--periods"
                           : "--apps") +
                " exclude each other";
        return false;
    }
    // --output without --metrics is an error, not ignored.
    if (output && !metrics) {
        error = "--output writes the metrics: it goes with --metrics";
        return false;
    }
    // With no output option, --alert without --apps prints nothing; otherwise output keeps the
    // value CReportOptions() gave it.
    if (metrics)
        options.output = CReportOptions::METRICS;
    else if (json)
        options.output = CReportOptions::JSON;
    else if (format)
        options.output = CReportOptions::FORMAT;
    else if (periods)
        options.output = CReportOptions::PERIODS;
    else if (options.alert && !options.apps)
        options.output = CReportOptions::NONE;
    return true;
}

// Returns a string literal, which stays valid for the whole run.
const char* ReportUsage() {
    return "Usage: darvik-report [OPTION]...\n"
           "Reports the traffic that darvik counted, from its day files, as of its last save.\n"
           "\n"
           "  -d, --dir DIR        the day files in DIR (default: $XDG_DATA_HOME/darvik,\n"
           "                       else ~/.local/share/darvik)\n"
           "  -p, --periods N      the totals of the last N accounting periods\n"
           "  -j, --json           the figures as JSON (with --periods, the periods too)\n"
           "  -f, --format TEXT    one line with placeholders such as {period} and {share}\n"
           "  -A, --apps           the traffic of each program too (with --json, --periods)\n"
           "  -a, --alert PERCENT  exit status 1 when the period reached PERCENT of the plan's\n"
           "                       limit, else 0; prints nothing unless asked for an output\n"
           "  -m, --metrics        the figures as Prometheus metrics\n"
           "  -o, --output FILE    with --metrics: replace FILE with them, never half-written\n"
           "  -h, --help           this help\n"
           "  -V, --version        the program's version\n"
           "\n"
           "Exit status: 0, or 1 when --alert's share is reached; 2 on an error.\n"
           "See darvik-report(1) for the placeholders, the JSON layout and the metrics.\n";
}
