// darvik-report's outside input: the command line, the --format text and the profile's Limit,
// Warn, Plan and Metrics values, and the metrics' label values. The input is a command line,
// its words separated by NUL bytes; every word is also taken as a format text, as the values of
// those keys and as a label value.

#include "metrics/MetricsPath.h"
#include "metrics/MetricsText.h"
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
        if (!options.file.empty() && options.output != CReportOptions::METRICS)
            __builtin_trap(); // --output goes only with --metrics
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
        plan.SetName(text.c_str(), message);
        const std::string name = plan.GetName().Str();
        if (name.empty() || name.size() > CPlan::MAX_NAME ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") !=
                std::string::npos)
            __builtin_trap();
        CString path;
        if (ParseMetricsPath(text.c_str(), path, message) && !path.IsEmpty() &&
            (path.GetString()[0] != '/' || path.Str().size() < 6 ||
             path.Str().compare(path.Str().size() - 5, 5, ".prom") != 0))
            __builtin_trap();
        // A label value between double quotes: only the three escapes, no bare quote or line.
        const std::string escaped = EscapeLabelValue(text);
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '"' || escaped[i] == '\n')
                __builtin_trap();
            if (escaped[i] == '\\' &&
                (++i == escaped.size() || std::string("\\\"n").find(escaped[i]) == std::string::npos))
                __builtin_trap();
        }
    }
    return 0;
}
