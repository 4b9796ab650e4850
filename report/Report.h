#pragma once
// darvik-report: reads darvik's day files and profile and reports the traffic, for people at a
// shell, for scripts, for status bars and for Prometheus. It reads only: it takes no lock,
// leaves the profile as it is and writes no file but the one --output names.

#include <ostream>
#include <string>
#include <vector>

// Exit statuses: 0, 1 when --alert's share is reached, 2 on an error.
enum { REPORT_OK = 0, REPORT_ALERT = 1, REPORT_ERROR = 2 };

// Runs the report for the command line `args` (args[0] the program's name), writing the output
// to `out` and messages to `err`; gives the exit status.
int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The directory that darvik-launch and the user service run darvik in: $XDG_DATA_HOME/darvik
// for an absolute XDG_DATA_HOME, else ~/.local/share/darvik; empty without either.
std::string DefaultDayFileDir();
