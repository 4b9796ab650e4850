/*
 * These tests cover the JSON answer of the apps service. Writing gives one exact line ending in a
 * line break, and reading it back gives an equal answer. Ids are cleaned and cut to a bound on the
 * way out. An error object reads as Refused with its reason, and every other departure reads as
 * Malformed with a fixed reason text. ReadAppsAnswer fills either the answer or the reason, and on
 * a refusal it leaves the given answer as it was.
 */
#include "apps/protocol/AppsAnswer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// The sample holds every row kind, rows with and without a uid, a row without links, and the
// largest 64- and 32-bit values, so the round trip covers the extremes. A link gives netns,
// ifindex, rx_bytes, tx_bytes, rx_packets and tx_packets in that order, as the written text shows.
CAppsAnswer SampleAnswer() {
    CAppsAnswer answer;
    answer.epoch = "9f3c2a61d0b4e877";
    answer.started = 1765980000;
    answer.overflow = 3;
    answer.rows = {
        {AppsRowKind::App,
         "org.mozilla.firefox",
         1000,
         {{4026531840, 5, 123, 45, 3, 2}, {4026532001, 5, 1, 2, 1, 1}}},
        {AppsRowKind::Service, "apt-daily-upgrade.service", std::nullopt, {{4026531840, 5, 9, 8, 7, 6}}},
        {AppsRowKind::Session, "session-2", 1000, {}},
        {AppsRowKind::Unit, "init.scope", std::nullopt, {}},
        {AppsRowKind::Others,
         "",
         std::nullopt,
         {{std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint32_t>::max(),
           std::numeric_limits<std::uint64_t>::max(), 0, 1, 0}}},
    };
    return answer;
}

} // namespace

TEST(AppsAnswer, WrittenAsTheLayoutSays) {
    CAppsAnswer answer = SampleAnswer();
    // Only the first two rows are kept so the expected text stays short. The service row has no
    // uid key because its uid is empty, and keys keep a fixed order.
    answer.rows.resize(2);
    EXPECT_EQ(
        WriteAppsAnswer(answer),
        R"({"version":1,"epoch":"9f3c2a61d0b4e877","started":1765980000,"overflow":3,"rows":[)"
        R"({"kind":"app","id":"org.mozilla.firefox","uid":1000,"links":[)"
        R"({"netns":4026531840,"ifindex":5,"rx_bytes":123,"tx_bytes":45,"rx_packets":3,"tx_packets":2},)"
        R"({"netns":4026532001,"ifindex":5,"rx_bytes":1,"tx_bytes":2,"rx_packets":1,"tx_packets":1}]},)"
        R"({"kind":"service","id":"apt-daily-upgrade.service","links":[)"
        R"({"netns":4026531840,"ifindex":5,"rx_bytes":9,"tx_bytes":8,"rx_packets":7,"tx_packets":6}]}]})"
        "\n");
    // An error also carries the version and ends in a line break.
    EXPECT_EQ(WriteAppsError("unknown request"), "{\"version\":1,\"error\":\"unknown request\"}\n");
}

TEST(AppsAnswer, ReadBackAsWritten) {
    const CAppsAnswer answer = SampleAnswer();
    CAppsAnswer read;
    std::string reason;
    ASSERT_EQ(ReadAppsAnswer(WriteAppsAnswer(answer), read, reason), AppsReply::Counts) << reason;
    // The whole answer is compared, rows and links included.
    EXPECT_EQ(read, answer);

    // An answer with no rows reads back as well.
    CAppsAnswer empty;
    empty.epoch = "0000000000000000";
    ASSERT_EQ(ReadAppsAnswer(WriteAppsAnswer(empty), read, reason), AppsReply::Counts) << reason;
    EXPECT_EQ(read, empty);
}

// The id bound is 128 bytes. 127 x's and a three-byte euro sign make 130, so the cut falls before
// the euro, leaving 127. 125 x's and the euro make exactly 128, so only the "y" is dropped.
TEST(AppsAnswer, IdsAreCleanedAndBoundedOnTheWayOut) {
    CAppsAnswer answer;
    answer.epoch = "0123456789abcdef";
    const std::string euro = "\xe2\x82\xac";
    answer.rows = {
        {AppsRowKind::Unit, "a\x1b[2Jb\xff", std::nullopt, {}},
        // 127 bytes and a character of three: cut before the character, never inside it.
        {AppsRowKind::Unit, std::string(127, 'x') + euro, std::nullopt, {}},
        {AppsRowKind::Unit, std::string(125, 'x') + euro + "y", std::nullopt, {}},
        // A uid where the kind has none, an id on the row of all others: not written.
        {AppsRowKind::Service, "cron.service", 5, {}},
        {AppsRowKind::Others, "secret", 7, {}},
    };
    CAppsAnswer read;
    std::string reason;
    ASSERT_EQ(ReadAppsAnswer(WriteAppsAnswer(answer), read, reason), AppsReply::Counts) << reason;
    ASSERT_EQ(read.rows.size(), 5u);
    // ESC and the invalid byte 0xff each become "?", while "[2J" stays as it is.
    EXPECT_EQ(read.rows[0].id, "a?[2Jb?");
    EXPECT_EQ(read.rows[1].id, std::string(127, 'x'));
    EXPECT_EQ(read.rows[2].id, std::string(125, 'x') + euro);
    // The uid of a service row is not written, and the row of others loses both its id and its
    // uid, so they read back as empty.
    EXPECT_EQ(read.rows[3].uid, std::nullopt);
    EXPECT_EQ(read.rows[4].id, "");
    EXPECT_EQ(read.rows[4].uid, std::nullopt);
    // A line break and ESC in an error text each become "?".
    EXPECT_EQ(WriteAppsError("bad\n\x1b"), "{\"version\":1,\"error\":\"bad??\"}\n");
}

TEST(AppsAnswer, ARefusalGivesItsReason) {
    CAppsAnswer answer = SampleAnswer();
    std::string reason;
    EXPECT_EQ(ReadAppsAnswer(WriteAppsError("unsupported version"), answer, reason), AppsReply::Refused);
    EXPECT_EQ(reason, "unsupported version");
    EXPECT_EQ(ReadAppsAnswer(R"({"version":1,"error":"\u001b[2J"})", answer, reason), AppsReply::Refused);
    EXPECT_EQ(reason, "?[2J");
    // The answer it was given stays as it was.
    EXPECT_EQ(answer, SampleAnswer());
}

// "[]" is not an object and head + "[]" lacks its closing brace, so both give "not JSON". An epoch
// must be sixteen lowercase hex digits given as text. 18446744073709551615 is 2^64 − 1, a whole
// number but out of range for started, while 4294967296 is 2^32, beyond uid and ifindex. A service
// row counts as a row of all users, so uid 0 is refused. The last row is only spaces, yet it gives
// "answer too long" instead of "not JSON", so the length is checked first.
TEST(AppsAnswer, AnythingElseIsMalformed) {
    const std::string head = R"({"version":1,"epoch":"0123456789abcdef","started":1,"overflow":0,"rows":)";
    const std::string link =
        R"({"netns":1,"ifindex":2,"rx_bytes":3,"tx_bytes":4,"rx_packets":5,"tx_packets":6})";
    struct Row {
        std::string text;
        std::string reason;
    } rows[] = {
        {"", "not JSON"},
        {"[]", "not JSON"},
        {head + "[]", "not JSON"},
        {R"({"version":2,"epoch":"0123456789abcdef","started":1,"overflow":0,"rows":[]})",
         "unsupported version"},
        {R"({"epoch":"0123456789abcdef","started":1,"overflow":0,"rows":[]})", "no \"version\""},
        {R"({"version":"1","error":"x"})", "\"version\" is not a whole number"},
        {R"({"version":1,"epoch":"0123456789ABCDEF","started":1,"overflow":0,"rows":[]})", "malformed epoch"},
        {R"({"version":1,"epoch":"0123456789abcde","started":1,"overflow":0,"rows":[]})", "malformed epoch"},
        {R"({"version":1,"epoch":7,"started":1,"overflow":0,"rows":[]})", "malformed epoch"},
        {R"({"version":1,"epoch":"0123456789abcdef","started":-1,"overflow":0,"rows":[]})",
         "\"started\" is not a whole number"},
        {R"({"version":1,"epoch":"0123456789abcdef","started":1.5,"overflow":0,"rows":[]})",
         "\"started\" is not a whole number"},
        {R"({"version":1,"epoch":"0123456789abcdef","started":18446744073709551615,"overflow":0,"rows":[]})",
         "\"started\" out of range"},
        {R"({"version":1,"epoch":"0123456789abcdef","started":1,"rows":[]})", "no \"overflow\""},
        {head + "{}}", "\"rows\" is not a list"},
        {head + "[1]}", "a row is not an object"},
        {head + R"([{"kind":"program","id":"x","links":[]}]})", "unknown row kind"},
        {head + R"([{"kind":"app","id":5,"links":[]}]})", "\"id\" is not text"},
        {head + R"([{"kind":"app","id":"a\u0007","links":[]}]})", "\"id\" not clean"},
        {head + R"([{"kind":"app","id":")" + std::string(129, 'x') + R"(","links":[]}]})",
         "\"id\" not clean"},
        {head + R"([{"kind":"app","id":"x","uid":4294967296,"links":[]}]})", "\"uid\" out of range"},
        {head + R"([{"kind":"others","id":"","uid":1,"links":[]}]})", "a uid on a row of all users"},
        {head + R"([{"kind":"others","id":"`","links":[]}]})", "an id on the row of other users"},
        {head + R"([{"kind":"service","id":"a.service","uid":0,"links":[]}]})",
         "a uid on a row of all users"},
        {head + R"([{"kind":"app","id":"x"}]})", "no \"links\""},
        {head + R"([{"kind":"app","id":"x","links":[1]}]})", "a link is not an object"},
        {head + R"([{"kind":"app","id":"x","links":[{"netns":1}]}]})", "no \"ifindex\""},
        {head + R"([{"kind":"app","id":"x","links":[{"netns":1,"ifindex":4294967296}]}]})",
         "\"ifindex\" out of range"},
        {head + R"([{"kind":"app","id":"x","links":[)" + link.substr(0, link.size() - 1) +
             R"(,"tx_packets":-6}]}]})",
         "\"tx_packets\" is not a whole number"},
        {std::string(APPS_ANSWER_MAX + 1, ' '), "answer too long"},
    };
    for (const Row& row : rows) {
        CAppsAnswer answer;
        std::string reason;
        // Only the first 200 bytes go into a failure message, because the last row is huge.
        EXPECT_EQ(ReadAppsAnswer(row.text, answer, reason), AppsReply::Malformed) << row.text.substr(0, 200);
        EXPECT_EQ(reason, row.reason) << row.text.substr(0, 200);
    }
}

// Unknown keys at the top, in a row and in a link ("later", "name", "drops") are skipped, and the
// link still reads as its six numbers.
TEST(AppsAnswer, KeysItDoesNotKnowArePassedOver) {
    const std::string text =
        R"({"version":1,"epoch":"0123456789abcdef","started":1,"overflow":0,"later":[1,2],"rows":[)"
        R"({"kind":"app","id":"x","uid":1000,"name":"X","links":[)"
        R"({"netns":1,"ifindex":2,"rx_bytes":3,"tx_bytes":4,"rx_packets":5,"tx_packets":6,"drops":9}]}]})";
    CAppsAnswer answer;
    std::string reason;
    ASSERT_EQ(ReadAppsAnswer(text, answer, reason), AppsReply::Counts) << reason;
    ASSERT_EQ(answer.rows.size(), 1u);
    EXPECT_EQ(answer.rows[0].links, (std::vector<CAppsLink>{{1, 2, 3, 4, 5, 6}}));
}
