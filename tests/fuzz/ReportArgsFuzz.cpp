// darvik-report's outside input: the command line, the --format text and the profile's Limit
// and Warn values. The input is a command line, its words separated by NUL bytes; every word
// is also taken as a format text and as the values of Limit and Warn.

#include "plan/Plan.h"
#include "report/ReportFormat.h"
#include "report/ReportOptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args = {"darvik-report"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            args.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    args.push_back(word);

    CReportOptions options;
    std::string error;
    if (ParseReportArgs(args, options, error)) {
        if (options.periods < 0 || options.periods > 1200 || (options.alert && !(options.alertPercent > 0.0)))
            __builtin_trap();
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        __builtin_trap(); // every refusal is one line
    }

    std::array<std::string, CReportFormat::NAMES.size()> values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = CReportFormat::NAMES[i];
    for (const std::string& text : args) {
        CReportFormat format;
        if (format.Parse(text, error))
            format.Expand(values);
        CPlan plan;
        CString message;
        if (plan.SetLimit(text.c_str(), message) && plan.HasLimit() &&
            (plan.GetLimit() < 1.0 || plan.GetLimit() > 9007199254740992.0))
            __builtin_trap();
        plan.SetWarn(text.c_str(), message);
        if (plan.GetWarn() < 1.0 || plan.GetWarn() > 100.0)
            __builtin_trap();
    }
    return 0;
}
