#pragma once
// A volume plan for the accounting period: the limit from the profile's Limit key, the share
// from its Warn key at which the first warning comes, the unit its figures are given in, and
// the plan's name from its Plan key, which the metrics carry so that machines sharing a plan
// sum together. The keys are optional and are only read, never written.

#include "platform/afx/AfxString.h"

#include <vector>

// A unit of volume: its name as shown and its size in bytes.
struct CPlanUnit {
    const char* name;
    double bytes;
};

class CPlan {
public:
    static constexpr double DEFAULT_WARN = 80.0;
    static constexpr const char* DEFAULT_NAME = "default";
    static constexpr std::size_t MAX_NAME = 64;

    // No plan: no limit, the warning share at 80 %, the window's MB (2^20 bytes) as unit.
    CPlan() = default;

    // Reads `Limit`, `Warn` and `Plan` of section "Init" in the profile file `fileName`; a malformed
    // value adds one message to `messages` and leaves its default in place.
    static CPlan FromProfile(const char* fileName, std::vector<CString>& messages);

    // Takes Limit's text: a number, a decimal point allowed, and a unit, case ignored: MB, GB
    // and TB are decimal (10^6, 10^9, 10^12 bytes), MiB, GiB and TiB binary; a bare number is
    // MiB. Empty or 0: no plan. False for anything else, a number that comes to less than one
    // byte included, with `message` saying so; there is no plan then either. A limit is whole
    // bytes, a fraction of a byte dropped.
    bool SetLimit(const CString& text, CString& message);
    // Takes Warn's text: a percentage from 1 to 100, a decimal point and a trailing % allowed;
    // empty is 80. False for anything else, with `message`; the share stays as it was.
    bool SetWarn(const CString& text, CString& message);

    // Takes Plan's text: up to 64 letters, digits, "-", "_" and "."; empty is "default".
    // False for anything else, with `message`; the name is "default" then.
    bool SetName(const CString& text, CString& message);

    bool HasLimit() const { return m_limit > 0.0; }
    // The limit in bytes, 0 without a plan.
    double GetLimit() const { return m_limit; }
    double GetWarn() const { return m_warn; }
    // The unit of the limit as given (bare numbers: MiB); without a plan the window's MB.
    const CPlanUnit& GetUnit() const { return *m_unit; }
    // The limit as given, in its unit: "10 GB", "1.5 TiB", "500 MiB"; empty without a plan.
    CString FormatLimit() const;
    // The plan's name: "default" unless the Plan key gives one.
    const CString& GetName() const { return m_name; }

private:
    double m_limit = 0.0;
    double m_warn = DEFAULT_WARN;
    const CPlanUnit* m_unit = &WINDOW_UNIT;
    CString m_limitNumber; // the limit's number as given, normalised
    CString m_name = DEFAULT_NAME;

    static const CPlanUnit WINDOW_UNIT;
};
