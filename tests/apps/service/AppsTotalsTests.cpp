/*
 * Tests of CAppsTotals, which keeps per-name counts of cgroups already gone (Fold) and joins them
 * with the live counts into the rows one client may see (Rows). Rows of one kind, id and uid join
 * per link. A client sees its own rows by name, other users' apps and sessions as one Others row,
 * and services and units in full. Past NAMES_MAX names, new names go to their user's unnamed row
 * and are counted by Overflow.
 */
#include "apps/service/AppsTotals.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Derives the other three counters from rx by dividing by 10, 100 and 1000, so one number fixes
// all four: rx 33000 gives 3300, 330, 33, and rx 5 gives 0, 0, 0.
CAppsCounts Counts(AppsRowKind kind, const std::string& id, std::optional<std::uint32_t> uid,
                   std::uint64_t rx, std::uint32_t ifindex = 3) {
    return {{kind, id, uid}, 4026531840u, ifindex, rx, rx / 10, rx / 100, rx / 1000};
}

// The received bytes of the rows of that kind and id, over all links (and, for root, users).
std::uint64_t Received(const std::vector<CAppsRow>& rows, AppsRowKind kind, const std::string& id) {
    // Sums across rows and links, so one id split over several links or users still adds up to one
    // figure.
    std::uint64_t bytes = 0;
    for (const CAppsRow& row : rows) {
        if (row.kind == kind && row.id == id) {
            for (const CAppsLink& link : row.links)
                bytes += link.rxBytes;
        }
    }
    return bytes;
}

} // namespace

// Two gone cgroups and one live one on link 3 join to 1000 + 2000 + 30000 = 33000, with the
// derived counters summed the same way (100 + 200 + 3000 = 3300); link 4 stays a link of its own.
TEST(AppsTotals, GoneAndLiveCgroupsOfOneNameAreOneRowPerLink) {
    CAppsTotals totals;
    totals.Fold(Counts(AppsRowKind::App, "firefox", 1000, 1000));
    totals.Fold(Counts(AppsRowKind::App, "firefox", 1000, 2000));
    totals.Fold(Counts(AppsRowKind::App, "firefox", 1000, 5, 4));
    const std::vector<CAppsRow> rows = totals.Rows({Counts(AppsRowKind::App, "firefox", 1000, 30000)}, 1000);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].links.size(), 2u);
    EXPECT_EQ(rows[0].links[0], (CAppsLink{4026531840u, 3, 33000, 3300, 330, 33}));
    EXPECT_EQ(rows[0].links[1], (CAppsLink{4026531840u, 4, 5, 0, 0, 0}));
    EXPECT_EQ(rows[0].uid, 1000u);
}

// The gone firefox of user 1001 is folded under another name, so it shows as that user's own row
// or inside Others, never inside firefox.
TEST(AppsTotals, EachClientSeesItsOwnRowsTheSystemsAndOthersAsOne) {
    CAppsTotals totals;
    totals.Fold(Counts(AppsRowKind::App, "gone-of-1001", 1001, 7));
    const std::vector<CAppsCounts> live = {
        Counts(AppsRowKind::App, "firefox", 1000, 100),
        Counts(AppsRowKind::Session, "session-2", 1000, 200),
        Counts(AppsRowKind::App, "firefox", 1001, 400),
        Counts(AppsRowKind::App, "mail", 1002, 800),
        Counts(AppsRowKind::Service, "apt.service", {}, 1600),
        Counts(AppsRowKind::Unit, "init.scope", {}, 3200),
    };
    // What one client should read: 1000 gets 1001's firefox, 1002's mail and the gone 7 bytes as
    // Others; 4242, who owns nothing, gets every user's traffic there; uid 0 gets every name,
    // firefox being 100 + 400.
    struct Row {
        std::uint32_t client;
        std::uint64_t firefox, session, mail, others;
    } rows[] = {
        {1000, 100, 200, 0, 400 + 800 + 7},
        {1001, 400 + 0, 0, 0, 100 + 200 + 800},
        {4242, 0, 0, 0, 100 + 200 + 400 + 800 + 7},
        {0, 500, 200, 800, 0},
    };
    for (const Row& row : rows) {
        const std::vector<CAppsRow> answer = totals.Rows(live, row.client);
        EXPECT_EQ(Received(answer, AppsRowKind::App, "firefox"), row.firefox) << row.client;
        EXPECT_EQ(Received(answer, AppsRowKind::Session, "session-2"), row.session) << row.client;
        EXPECT_EQ(Received(answer, AppsRowKind::App, "mail"), row.mail) << row.client;
        EXPECT_EQ(Received(answer, AppsRowKind::Others, ""), row.others) << row.client;
        EXPECT_EQ(Received(answer, AppsRowKind::Service, "apt.service"), 1600u) << row.client;
        EXPECT_EQ(Received(answer, AppsRowKind::Unit, "init.scope"), 3200u) << row.client;
        // Only root may see rows that carry another user's uid.
        for (const CAppsRow& each : answer) {
            if (row.client != 0 && each.uid) {
                EXPECT_EQ(*each.uid, row.client) << each.id;
            }
        }
    }
}

// The bound counts names, not users, so a second user's first new name past it overflows too.
TEST(AppsTotals, NamesBeyondTheBoundFoldIntoTheirUsersUnnamedRowAndAreCounted) {
    CAppsTotals totals;
    for (std::size_t i = 0; i < CAppsTotals::NAMES_MAX; ++i)
        totals.Fold(Counts(AppsRowKind::App, "app" + std::to_string(i), 1000, 1));
    EXPECT_EQ(totals.Overflow(), 0u);
    totals.Fold(Counts(AppsRowKind::App, "one-more", 1000, 50));
    totals.Fold(Counts(AppsRowKind::App, "and-another", 1001, 70));
    // A name already kept still gets its own.
    totals.Fold(Counts(AppsRowKind::App, "app0", 1000, 9));
    // Two, for one-more and and-another; folding app0 again takes no new name.
    EXPECT_EQ(totals.Overflow(), 2u);
    const std::vector<CAppsRow> rows = totals.Rows({}, 1000);
    EXPECT_EQ(Received(rows, AppsRowKind::App, "one-more"), 0u);
    // Client 1000 finds its overflowed 50 bytes in its unnamed Unit row, while user 1001's 70
    // bytes reach it only through Others.
    EXPECT_EQ(Received(rows, AppsRowKind::Unit, "unnamed"), 50u);
    EXPECT_EQ(Received(rows, AppsRowKind::App, "app0"), 10u);
    EXPECT_EQ(Received(rows, AppsRowKind::Others, ""), 70u);
}
