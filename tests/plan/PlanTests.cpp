/*
 * Checks how CPlan parses the Limit, Warn and Plan texts and reads them from a profile. Each
 * setter returns whether the text was accepted. On success the message is left untouched; on
 * refusal it names the key and the text, with control bytes shown as "?". A refused limit leaves
 * no plan, a refused Warn leaves 80 % and a refused name leaves "default", and a refused limit or
 * name replaces an earlier accepted one. FromProfile reads those keys from the [Init] section of a
 * profile under XDG_CONFIG_HOME, collects one message per refused value and leaves the file as it
 * was.
 */
#include "plan/Plan.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using darvik::test::CTempDir;

// Units are decimal (GB is 1e9) or binary (GiB is 1073741824), in any case and with or without a
// space before them; a bare number is MiB. 8192 TiB, which is 2^53 bytes, is the largest limit
// accepted, and 8193 TiB is refused.
TEST(Plan, LimitIsANumberWithAUnit) {
    struct Row {
        const char* text;
        bool accepted;
        double bytes; // 0: no plan
        // The unit the plan reports; with no plan it reads MB.
        const char* unit;
        // The shown text is renormalised from the number, so "007.50 GB" and ".5 GB" show "7.5 GB"
        // and "0.5 GB"; it is empty without a plan.
        const char* shown;
    } rows[] = {
        {"10 GB", true, 1e10, "GB", "10 GB"},
        {"10gb", true, 1e10, "GB", "10 GB"},
        {"  2.5 mb\t", true, 2.5e6, "MB", "2.5 MB"},
        {"1.25 TB", true, 1.25e12, "TB", "1.25 TB"},
        {"7 GiB", true, 7.0 * 1073741824, "GiB", "7 GiB"},
        {"1.5 tib", true, 1.5 * 1099511627776.0, "TiB", "1.5 TiB"},
        {"300 MiB", true, 300.0 * 1048576, "MiB", "300 MiB"},
        {"500", true, 500.0 * 1048576, "MiB", "500 MiB"},
        {"0.5GB", true, 5e8, "GB", "0.5 GB"},
        {".5 GB", true, 5e8, "GB", "0.5 GB"},
        {"007.50 GB", true, 7.5e9, "GB", "7.5 GB"},
        {"0.1234567 MB", true, 123456, "MB", "0.1234567 MB"}, // a fraction of a byte dropped
        {"8192 TiB", true, 9007199254740992.0, "TiB", "8192 TiB"},
        // The smallest limits: one byte, whatever follows it; a number below one byte is
        // malformed, only 0 itself means no plan.
        {"0.000001 MB", true, 1, "MB", "0.000001 MB"},
        {"0.0000019 MB", true, 1, "MB", "0.0000019 MB"},
        {"0.000000954 MiB", true, 1, "MiB", "0.000000954 MiB"},
        {"0.000000000001 TB", true, 1, "TB", "0.000000000001 TB"},
        {"0.0000001 MB", false, 0, "MB", ""},
        {"0.0000009 MB", false, 0, "MB", ""},
        {"0.000000953 MiB", false, 0, "MB", ""},
        {"0.0000000000009 TB", false, 0, "MB", ""},
        {"0.0000000000000001", false, 0, "MB", ""},
        {"", true, 0, "MB", ""},
        {"0", true, 0, "MB", ""},
        {"0.0 GB", true, 0, "MB", ""},
        {"abc", false, 0, "MB", ""},
        {"GB", false, 0, "MB", ""},
        {".", false, 0, "MB", ""},
        {"-5 GB", false, 0, "MB", ""},
        {"+5 GB", false, 0, "MB", ""},
        {"10 GBs", false, 0, "MB", ""},
        {"10 G B", false, 0, "MB", ""},
        {"10 KB", false, 0, "MB", ""},
        {"1.2.3 GB", false, 0, "MB", ""},
        {"10,5 GB", false, 0, "MB", ""},
        {"1e3 GB", false, 0, "MB", ""},
        {"8193 TiB", false, 0, "MB", ""},
        {"1234567890123456789 MB", false, 0, "MB", ""},
    };
    for (const Row& row : rows) {
        CPlan plan;
        CString message = "untouched";
        EXPECT_EQ(plan.SetLimit(row.text, message), row.accepted) << row.text;
        EXPECT_EQ(plan.HasLimit(), row.bytes > 0) << row.text;
        // The limit is whole bytes. "0.0000019 MB" is 1.9 bytes and keeps 1, and "0.1234567 MB"
        // keeps 123456. "0.0000009 MB" is 0.9 byte and is refused, not taken as no plan.
        EXPECT_EQ(plan.GetLimit(), row.bytes) << row.text;
        EXPECT_STREQ(plan.GetUnit().name, row.unit) << row.text;
        EXPECT_STREQ(plan.FormatLimit(), row.shown) << row.text;
        if (row.accepted) {
            EXPECT_STREQ(message, "untouched") << row.text;
        } else {
            // A refusal message begins with the key Limit and a quote, seven characters, so the
            // text itself is found at index 7.
            EXPECT_EQ(message.Find(row.text), 7) << row.text << ": " << message.GetString();
        }
    }
}

// A refused limit clears the plan set before it rather than keeping it, and a number below one
// byte gets its own message.
TEST(Plan, AMalformedLimitLeavesNoPlan) {
    CPlan plan;
    CString message;
    ASSERT_TRUE(plan.SetLimit("10 GB", message));
    EXPECT_FALSE(plan.SetLimit("lots", message));
    EXPECT_FALSE(plan.HasLimit());
    EXPECT_STREQ(message,
                 "Limit \"lots\" is not a volume such as 10 GB, 1.5 TiB or 500 (MiB): no plan is counted");
    ASSERT_TRUE(plan.SetLimit("10 GB", message));
    EXPECT_FALSE(plan.SetLimit("0.0000001 MB", message));
    EXPECT_FALSE(plan.HasLimit());
    EXPECT_STREQ(message, "Limit \"0.0000001 MB\" is less than one byte: no plan is counted");
}

// Each control byte in a refused value is shown as "?", and the two-byte sequence in the second
// row becomes a single "?", so the message carries only printable text.
TEST(Plan, MalformedValuesAreNamedPrintable) {
    struct Row {
        const char* key;
        const char* text;
        const char* message;
    } rows[] = {
        {"Limit", "\x1b]2;PWN\a",
         "Limit \"?]2;PWN?\" is not a volume such as 10 GB, 1.5 TiB or 500 (MiB): no plan is counted"},
        {"Limit", "1\xc2\x9b GB",
         "Limit \"1? GB\" is not a volume such as 10 GB, 1.5 TiB or 500 (MiB): no plan is counted"},
        {"Warn", "8\x1b[2J0",
         "Warn \"8?[2J0\" is not a percentage from 1 to 100: the first warning stays at 80 %"},
    };
    for (const Row& row : rows) {
        CPlan plan;
        CString message;
        const bool set =
            CString(row.key) == "Limit" ? plan.SetLimit(row.text, message) : plan.SetWarn(row.text, message);
        EXPECT_FALSE(set) << row.message;
        EXPECT_STREQ(message, row.message);
    }
}

// An empty Warn means the 80 % default. A trailing "%" with spaces around it is allowed, values
// run from 1 to 100 inclusive with decimals, and a refused value leaves 80.
TEST(Plan, WarnIsAPercentage) {
    struct Row {
        const char* text;
        bool accepted;
        double warn;
    } rows[] = {
        {"", true, 80},      {"90", true, 90},   {"90%", true, 90},  {" 92.5 % ", true, 92.5},
        {"1", true, 1},      {"100", true, 100}, {"0", false, 80},   {"0.5", false, 80},
        {"101", false, 80},  {"-5", false, 80},  {"abc", false, 80}, {"80 percent", false, 80},
        {"80%%", false, 80}, {"%", false, 80},
    };
    for (const Row& row : rows) {
        CPlan plan;
        CString message;
        EXPECT_EQ(plan.SetWarn(row.text, message), row.accepted) << row.text;
        EXPECT_EQ(plan.GetWarn(), row.warn) << row.text;
        if (!row.accepted) {
            EXPECT_STREQ(message, CString("Warn \"") + row.text +
                                      "\" is not a percentage from 1 to 100: the first warning stays at 80 %")
                << row.text;
        }
    }
}

namespace {

// Binary mode keeps "\r\n" as written, so the comparison with the profile text is byte for byte.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

// Names are trimmed and may hold up to 64 ASCII letters, digits, "-", "_" or "."; an empty name
// means "default". Each row first sets "earlier", which shows that a refusal resets the name to
// "default" instead of keeping the earlier one.
TEST(Plan, PlanIsAShortPlainName) {
    const std::string longest(64, 'x');
    const struct {
        std::string text;
        const char* name; // null: refused, and the name is "default"
    } rows[] = {
        {"", "default"},
        {"home", "home"},
        {"  office-2.floor_3\t", "office-2.floor_3"},
        {longest, longest.c_str()},
        {longest + "x", nullptr},
        {"our home", nullptr},
        {"home\"", nullptr},
        {"caf\xc3\xa9", nullptr},
        {"\x1b]2;PWN\a", nullptr},
    };
    for (const auto& row : rows) {
        CPlan plan;
        CString message;
        ASSERT_TRUE(plan.SetName("earlier", message));
        const bool taken = plan.SetName(row.text.c_str(), message);
        EXPECT_EQ(taken, row.name != nullptr) << row.text;
        EXPECT_STREQ(plan.GetName(), row.name ? row.name : "default") << row.text;
    }
    CPlan plan;
    CString message;
    EXPECT_FALSE(plan.SetName("\x1b[2Jx", message));
    EXPECT_STREQ(message,
                 "Plan \"?[2Jx\" is not a name of up to 64 letters, digits, \"-\", \"_\" or \".\": the "
                 "metrics name the plan \"default\"");
}

// Rows cover a missing profile, CRLF line ends, keys in any case with spaces around "=", a Limit
// outside [Init] being ignored, and one message per refused value (three for a bad Limit, Warn and
// Plan). A refused Warn leaves 80 while an accepted Limit in the same section is still kept.
TEST(Plan, FromProfileReadsLimitAndWarnAndWritesNothing) {
    CTempDir dir;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    // Points the profile lookup at the temporary directory; the previous value is saved first and
    // restored at the end.
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    struct Row {
        const char* profile; // null: no profile file
        double limit;
        double warn;
        int messages;
    } rows[] = {
        {nullptr, 0, 80, 0},
        {"[Init]\r\nFirstDay=15\r\n", 0, 80, 0},
        {"[Init]\nlimit = 10 GB\nWARN=90 %\n", 1e10, 90, 0},
        {"[Other]\nLimit=10 GB\n[Init]\nFirstDay=1\n", 0, 80, 0},
        {"[Init]\nLimit=ten\nWarn=lots\n", 0, 80, 2},
        {"[Init]\nLimit=0.0000001 MB\n", 0, 80, 1},
        {"[Init]\nLimit=1 TB\nWarn=0\n", 1e12, 80, 1},
        {"[Init]\nPlan=home\n", 0, 80, 0},
        {"[Init]\nLimit=ten\nWarn=lots\nPlan=our home\n", 0, 80, 3},
    };
    const std::string path = dir.Path() + "/darvik.ini";
    for (const Row& row : rows) {
        // Removed before each row so one row's profile never carries into the next, and the
        // no-profile row finds none.
        std::remove(path.c_str());
        if (row.profile)
            std::ofstream(path, std::ios::binary) << row.profile;
        std::vector<CString> messages;
        const CPlan plan = CPlan::FromProfile("darvik.ini", messages);
        const char* name = row.profile ? row.profile : "(no profile)";
        EXPECT_EQ(plan.GetLimit(), row.limit) << name;
        EXPECT_EQ(plan.GetWarn(), row.warn) << name;
        EXPECT_EQ(static_cast<int>(messages.size()), row.messages) << name;
        if (row.profile) {
            // The profile must read back byte for byte, and when none existed, FromProfile must
            // not have made one.
            EXPECT_EQ(ReadAll(path), row.profile) << name;
        } else {
            EXPECT_TRUE(std::ifstream(path).fail()) << "a profile was made";
        }
    }
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
