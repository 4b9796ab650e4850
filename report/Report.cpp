/*
 * Turns a darvik-report command line into output and an exit status. The options are parsed first,
 * and --help and --version answer before anything is read. A --format text is checked before any
 * file is touched. The day files' directory is then resolved and probed, the plan is read from the
 * profile, and LoadReportData gathers the figures. Exactly one writer runs for the chosen output,
 * the stream is checked, and only then does --alert turn the plan figures into status 1.
 */
#include "report/Report.h"

#include "accounting/dayfiles/FileRewrite.h"
#include "plan/Plan.h"
#include "platform/afx/AfxProfile.h"
#include "report/ReportData.h"
#include "report/ReportFormat.h"
#include "report/ReportJson.h"
#include "report/ReportMetrics.h"
#include "report/ReportOptions.h"
#include "report/ReportText.h"
#include "res/Version.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace {

constexpr const char* NAME = "darvik-report";
constexpr const char* PROFILE = "darvik.ini";

// Empty when `dir` can be listed, else why not.
std::string DirectoryProblem(const std::string& dir) {
    // Opening and closing the directory right away only probes it; the day files are read later
    // through LoadReportData.
    DIR* handle = opendir(dir.c_str());
    if (handle != nullptr) {
        closedir(handle);
        return "";
    }
    // errno is copied before any string is built, since the allocations and Printable calls that
    // follow may overwrite it.
    const int error = errno;
    if (error == ENOENT)
        return "no directory " + Printable(dir);
    return "cannot read the directory " + Printable(dir) + ": " + std::strerror(error);
}

} // namespace

// Only an absolute XDG_DATA_HOME counts. For example, XDG_DATA_HOME=/data gives /data/darvik,
// while XDG_DATA_HOME=data is ignored; with HOME=/home/u that gives /home/u/.local/share/darvik.
// An unset or empty HOME gives "", which RunReport reports as an error.
std::string DefaultDayFileDir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return std::string(data) + "/darvik";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return "";
    return std::string(home) + "/.local/share/darvik";
}

int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CReportOptions options;
    std::string error;
    if (!ParseReportArgs(args, options, error)) {
        err << NAME << ": " << error << "\n";
        return REPORT_ERROR;
    }
    if (options.help) {
        out << ReportUsage();
        return REPORT_OK;
    }
    if (options.version) {
        out << NAME << " " << DARVIK_VERSION << "\n";
        return REPORT_OK;
    }
    CReportFormat format;
    // The format is parsed here, before the directory and the profile, so a bad placeholder fails
    // with status 2 and nothing is read.
    if (options.output == CReportOptions::FORMAT && !format.Parse(options.format, error)) {
        err << NAME << ": " << error << "\n";
        return REPORT_ERROR;
    }

    std::string dir = options.dir;
    if (dir.empty()) {
        dir = DefaultDayFileDir();
        if (dir.empty()) {
            err << NAME << ": neither XDG_DATA_HOME nor HOME is set; --dir names the day files' directory\n";
            return REPORT_ERROR;
        }
    }
    const std::string problem = DirectoryProblem(dir);
    // darvik started from a shell keeps its day files in the directory it was started in.
    const bool hintHere = options.dir.empty() && (!problem.empty() || !HasDayFiles(dir)) && HasDayFiles(".");
    if (hintHere)
        err << NAME << ": " << (problem.empty() ? "no day files in " + Printable(dir) : problem)
            << ", but the current directory has some: darvik-report --dir . reads them\n";
    // When the hint was printed it already carries the problem, so the problem is not printed a
    // second time.
    if (!problem.empty()) {
        if (!hintHere)
            err << NAME << ": " << problem << (options.dir.empty() ? "; --dir names another" : "") << "\n";
        return REPORT_ERROR;
    }

    std::vector<CString> messages;
    const CPlan plan = CPlan::FromProfile(PROFILE, messages);
    // Profile messages are warnings: the report goes on with whatever plan FromProfile built.
    for (const CString& message : messages)
        err << NAME << ": " << Printable(AfxProfilePath(PROFILE)) << ": " << Printable(message.Str()) << "\n";
    if (options.alert && !plan.HasLimit()) {
        err << NAME << ": --alert needs a plan: no Limit in section [Init] of "
            << Printable(AfxProfilePath(PROFILE)) << "\n";
        return REPORT_ERROR;
    }
    // FirstDay defaults to 1 when the profile lacks it; LoadReportData clamps out-of-range values.
    const int firstDay = static_cast<int>(GetPrivateProfileIntA("Init", "FirstDay", 1, PROFILE));

    // --format's {app} and the metrics read the programs too.
    const bool programs =
        options.apps || options.output == CReportOptions::FORMAT || options.output == CReportOptions::METRICS;
    // --format is handed 0 periods, so no earlier periods are read for it.
    const CReportData data = LoadReportData(dir, COleDateTime::GetCurrentTime(), firstDay, plan,
                                            options.output == CReportOptions::FORMAT ? 0 : options.periods,
                                            programs ? PROGRAMS : NO_PROGRAMS);
    // There are per-program figures when the current period or any earlier period has some.
    bool figures = data.periodApps.HasFigures();
    for (const CAppsPeriod& each : data.periodsApps)
        figures = figures || each.HasFigures();
    // This is only a warning: the writers below then print no program report, and the exit status
    // stays as it would be.
    if (options.apps && !figures)
        err << NAME << ": no per-program figures in " << Printable(dir)
            << ": they need the darvik-apps service: sudo systemctl enable --now darvik-apps\n";
    for (const std::string& name : data.unreadable)
        err << NAME << ": skipped the unreadable day file " << Printable(dir + "/" + name) << "\n";

    switch (options.output) {
    case CReportOptions::TEXT:
        // With --apps but no figures, nothing is written to `out`.
        if (!options.apps)
            WritePeriodReport(data, out);
        else if (figures)
            WriteProgramReport(data.period, data.periodApps, out);
        break;
    case CReportOptions::PERIODS:
        if (!options.apps)
            WritePeriodTotals(data, out);
        else if (figures)
            for (std::size_t i = 0; i < data.periods.size(); ++i)
                WriteProgramReport(data.periods[i], data.periodsApps[i], out);
        break;
    case CReportOptions::JSON:
        WriteReportJson(data, out);
        break;
    case CReportOptions::FORMAT:
        out << format.Expand(FormatValues(data)) << "\n";
        break;
    case CReportOptions::METRICS: {
        const CString metrics = FormatMetrics(ReportMetricsFigures(data));
        // Without --output the metrics go to `out`; with it, ReplaceByRename writes the file, and
        // errno is copied at once for the message.
        if (options.file.empty()) {
            out << metrics.GetString();
        } else if (!ReplaceByRename(options.file.c_str(), metrics)) {
            const int error = errno;
            err << NAME << ": cannot write the file " << Printable(options.file) << ": "
                << std::strerror(error) << "\n";
            return REPORT_ERROR;
        }
        break;
    }
    // --alert on its own writes nothing; the exit status alone carries the answer.
    case CReportOptions::NONE:
        break;
    }
    // Flushing and then checking the stream turns a failed write into status 2 instead of a silent
    // success.
    out.flush();
    if (!out) {
        err << NAME << ": cannot write the output\n";
        return REPORT_ERROR;
    }
    // The alert is judged on the current period's plan figures, and only after the output was
    // written.
    return options.alert && data.figures.HasReached(options.alertPercent) ? REPORT_ALERT : REPORT_OK;
}
