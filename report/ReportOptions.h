#pragma once
// The command line of darvik-report, read with getopt_long.

#include <string>
#include <vector>

struct CReportOptions {
    enum Output { TEXT, PERIODS, JSON, FORMAT, METRICS, NONE };

    Output output = TEXT;
    std::string dir;    // empty: the data directory that darvik-launch uses
    int periods = 0;    // with --periods: how many periods, the current one included
    std::string format; // with --format
    bool apps = false;  // with --apps: the programs' traffic too
    std::string file;   // with --metrics --output: the file the metrics replace, else empty
    bool alert = false; // with --alert: the exit status says whether `alertPercent` is reached
    double alertPercent = 0.0;
    bool help = false;
    bool version = false;
};

// Reads `args` (args[0] is the program's name). False for an unknown option, a missing or
// malformed value or options that exclude each other, with `error` as one line without the
// program's name. --alert alone prints nothing; with --json, --format, --periods or --metrics
// it also prints that. --output goes only with --metrics.
bool ParseReportArgs(const std::vector<std::string>& args, CReportOptions& options, std::string& error);

// The text of --help.
const char* ReportUsage();
