#pragma once
// darvik-report run as a process by a test: in a directory, with environment changes of the
// test's choosing, optionally under faketime with a fixed local date, its outputs captured.

#include <string>
#include <vector>

namespace darvik::test {

struct CReportRun {
    int status = -1; // the exit status, -1 when it did not end normally
    std::string out;
    std::string err;
    long peakKilobytes = 0; // its largest resident set
};

// Runs `program` with `args` in `directory`. `environment` entries are "NAME=value", or "NAME"
// to remove it; with `fakeTime` ("2011-03-15 12:00:00") it runs under faketime at that moment.
CReportRun RunProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory, const std::vector<std::string>& environment,
                      const std::string& fakeTime = "");

} // namespace darvik::test
