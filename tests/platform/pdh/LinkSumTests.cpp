#include "platform/pdh/LinkSum.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using Pair = std::pair<std::uint64_t, std::uint64_t>;

Pair SumOf(CLinkSum& sum, const std::vector<LinkCounts>& links) {
    Pair result;
    sum.Sum(links, result.first, result.second);
    return result;
}

LinkEvent Added(int ifindex) {
    return {LinkEvent::ADDED, {ifindex, 0, 0}};
}
LinkEvent Removed(int ifindex, std::uint64_t received, std::uint64_t sent) {
    return {LinkEvent::REMOVED, {ifindex, received, sent}};
}

} // namespace

TEST(CLinkSum, LinksPresentAtOpenCountWhole) {
    CLinkSum sum;
    std::vector<LinkCounts> links{{3, 1000, 200}, {4, 50, 5}};
    sum.Open(links);
    EXPECT_EQ(SumOf(sum, links), Pair(1050, 205));
}

TEST(CLinkSum, OldConnectionsLastBytesAreShownBeforeTheNewConnectionsZero) {
    CLinkSum sum;
    sum.Open({{3, 0, 0}});
    EXPECT_EQ(SumOf(sum, {{3, 1000, 100}}), Pair(1000, 100));
    // The link carried 500 more bytes after that sample, ended, and a new one came up.
    sum.Apply(Removed(3, 1500, 150));
    sum.Apply(Added(4));
    EXPECT_EQ(SumOf(sum, {{4, 70, 7}}), Pair(1500, 150));
    EXPECT_EQ(SumOf(sum, {{4, 80, 8}}), Pair(0, 0));
    EXPECT_EQ(SumOf(sum, {{4, 90, 9}}), Pair(90, 9));
}

TEST(CLinkSum, ConnectionsThatCameAndWentBetweenTwoSamplesAreAllCounted) {
    CLinkSum sum;
    sum.Open({});
    EXPECT_EQ(SumOf(sum, {}), Pair(0, 0));
    sum.Apply(Added(5));
    sum.Apply(Removed(5, 300, 30));
    sum.Apply(Added(6));
    EXPECT_EQ(SumOf(sum, {{6, 40, 4}}), Pair(0, 0));
    EXPECT_EQ(SumOf(sum, {{6, 40, 4}}), Pair(340, 34));
}

std::vector<PDH_LINK_INFO> ShownOf(const CLinkSum& sum, const std::vector<LinkCounts>& links) {
    std::vector<PDH_LINK_INFO> shown(PDH_MAX_CONNECTION_LINKS);
    shown.resize(sum.Shown(links, shown.data(), PDH_MAX_CONNECTION_LINKS));
    return shown;
}

TEST(CLinkSum, TheLinksOfEachSumAreHandedOutWithTheirStartingPoints) {
    CLinkSum sum;
    sum.Open({{3, 1000, 100}});
    EXPECT_EQ(SumOf(sum, {{3, 1000, 100}}), Pair(1000, 100));
    const auto first = ShownOf(sum, {{3, 1000, 100}});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].ifindex, 3);
    EXPECT_EQ(first[0].startReceived, 0u) << "a point-to-point link counts whole";
    EXPECT_EQ(first[0].received, 1000u);

    sum.Apply(Added(4));
    EXPECT_EQ(SumOf(sum, {{3, 1000, 100}, {4, 5, 1}}), Pair(1005, 101));
    EXPECT_EQ(ShownOf(sum, {{3, 1000, 100}, {4, 5, 1}}).size(), 2u);

    // Both end; a new connection shows the old one's last sum, then 0: no link is in either.
    sum.Apply(Removed(3, 1010, 100));
    sum.Apply(Removed(4, 5, 1));
    sum.Apply(Added(6));
    EXPECT_EQ(SumOf(sum, {{6, 40, 4}}), Pair(1015, 101));
    EXPECT_TRUE(ShownOf(sum, {{6, 40, 4}}).empty());
    EXPECT_EQ(SumOf(sum, {{6, 40, 4}}), Pair(0, 0));
    EXPECT_TRUE(ShownOf(sum, {{6, 40, 4}}).empty());
    EXPECT_EQ(SumOf(sum, {{6, 40, 4}}), Pair(40, 4));
    const auto last = ShownOf(sum, {{6, 40, 4}});
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].ifindex, 6);
}

namespace {

LinkEvent AddedFromHere(int ifindex, std::uint64_t received = 0, std::uint64_t sent = 0) {
    return {LinkEvent::ADDED, {ifindex, received, sent}, false};
}

} // namespace

TEST(CLinkSum, ALinkThatDoesNotCountWholeBeginsAtItsFirstSample) {
    struct Row {
        const char* what;
        bool atOpen; // present when the query opened, or added later
    };
    for (const Row row : {Row{"at open", true}, Row{"added", false}}) {
        CLinkSum sum;
        if (row.atOpen) {
            sum.Open({{3, 100, 10}, {7, 5000, 600}}, [](int ifindex) { return ifindex == 3; });
        } else {
            sum.Open({{3, 100, 10}});
            sum.Apply(AddedFromHere(7));
        }
        // Link 7 carried 5000/600 before its first sample: that is its starting point.
        EXPECT_EQ(SumOf(sum, {{3, 100, 10}, {7, 5000, 600}}), Pair(100, 10)) << row.what;
        EXPECT_EQ(SumOf(sum, {{3, 150, 20}, {7, 5400, 640}}), Pair(550, 60)) << row.what;
        const std::vector<PDH_LINK_INFO> shown = ShownOf(sum, {{3, 150, 20}, {7, 5400, 640}});
        ASSERT_EQ(shown.size(), 2u) << row.what;
        EXPECT_EQ(shown[1].startReceived, 5000u) << row.what;
        EXPECT_EQ(shown[1].startSent, 600u) << row.what;
        EXPECT_EQ(shown[0].startReceived, 0u) << row.what;
        // It leaves with its counts: they stay, from its start.
        sum.Apply(Removed(7, 5500, 650));
        EXPECT_EQ(SumOf(sum, {{3, 150, 20}}), Pair(650, 70)) << row.what;
    }
}

TEST(CLinkSum, ALinkThatLeavesBeforeItsFirstSampleCountsNothing) {
    CLinkSum sum;
    sum.Open({{3, 100, 10}});
    EXPECT_EQ(SumOf(sum, {{3, 100, 10}}), Pair(100, 10));
    sum.Apply(AddedFromHere(7));
    sum.Apply(Removed(7, 90000, 9000));
    EXPECT_EQ(SumOf(sum, {{3, 100, 10}}), Pair(100, 10));
}

TEST(CLinkSum, ANewConnectionOfALinkFromHereReadsZeroThenItsGrowth) {
    CLinkSum sum;
    sum.Open({});
    EXPECT_EQ(SumOf(sum, {}), Pair(0, 0));
    sum.Apply(AddedFromHere(9));
    EXPECT_EQ(SumOf(sum, {{9, 7000, 700}}), Pair(0, 0));
    EXPECT_EQ(SumOf(sum, {{9, 7100, 742}}), Pair(100, 42));
}

TEST(CLinkSum, AResumedLinkBeginsWhereTheEarlierRunLeftItOnce) {
    CLinkSum sum;
    sum.Resume({{7, 1000, 100, 4000, 400}});
    sum.Open({{3, 0, 0}});
    sum.Apply(AddedFromHere(7));
    EXPECT_EQ(SumOf(sum, {{3, 0, 0}, {7, 5000, 500}}), Pair(4000, 400));
    // It leaves and joins again: now it begins at its first sample.
    sum.Apply(Removed(7, 5000, 500));
    sum.Apply(AddedFromHere(7));
    EXPECT_EQ(SumOf(sum, {{3, 0, 0}, {7, 6000, 600}}), Pair(4000, 400));
    EXPECT_EQ(SumOf(sum, {{3, 0, 0}, {7, 6010, 610}}), Pair(4010, 410));
    // A point-to-point link counts whole whatever was resumed.
    CLinkSum whole;
    whole.Resume({{3, 50, 5, 80, 8}});
    whole.Open({{3, 0, 0}});
    EXPECT_EQ(SumOf(whole, {{3, 90, 9}}), Pair(90, 9));
}

namespace {

LinkEvent JoinsAgain(int ifindex, std::uint64_t received, std::uint64_t sent, bool pointToPoint,
                     LinkEvent::Join join = LinkEvent::AGAIN) {
    return {LinkEvent::ADDED, {ifindex, received, sent}, pointToPoint, join};
}

} // namespace

// Link 3 carries on throughout; link 7 counts, leaves the selection while it exists, carries
// 9000/900 while out and joins again: it counts from its counts when it joins, whatever its
// kind, and what it counted before stays once.
TEST(CLinkSum, ALinkThatJoinsAgainCountsFromItsCountsWhenItJoins) {
    struct Row {
        const char* what;
        bool pointToPoint;
        LinkEvent::Join join;
    };
    for (const Row row :
         {Row{"point-to-point", true, LinkEvent::AGAIN},
          Row{"point-to-point, its counts read at the next sample", true, LinkEvent::AGAIN_FROM_SAMPLE},
          Row{"Ethernet-framed", false, LinkEvent::AGAIN}}) {
        CLinkSum sum;
        sum.Open({{3, 100, 10}, {7, 1000, 100}},
                 [&row](int ifindex) { return ifindex == 3 || row.pointToPoint; });
        const std::uint64_t base = row.pointToPoint ? 1000 : 0; // what link 7 counts of its first counts
        EXPECT_EQ(SumOf(sum, {{3, 100, 10}, {7, 1000, 100}}), Pair(100 + base, 10 + base / 10)) << row.what;
        sum.Apply(Removed(7, 1500, 150));
        EXPECT_EQ(SumOf(sum, {{3, 100, 10}}), Pair(600 + base, 60 + base / 10)) << row.what;
        const bool read = row.join == LinkEvent::AGAIN;
        sum.Apply(JoinsAgain(7, read ? 10500 : 0, read ? 1050 : 0, row.pointToPoint, row.join));
        EXPECT_EQ(SumOf(sum, {{3, 100, 10}, {7, 10500, 1050}}), Pair(600 + base, 60 + base / 10)) << row.what;
        EXPECT_EQ(SumOf(sum, {{3, 100, 10}, {7, 10800, 1080}}), Pair(900 + base, 90 + base / 10)) << row.what;
        // A point-to-point link is handed out as counting whole: a restart counts nothing below
        // its reading again, neither what it counted before nor what it carried while out.
        const std::vector<PDH_LINK_INFO> shown = ShownOf(sum, {{3, 100, 10}, {7, 10800, 1080}});
        ASSERT_EQ(shown.size(), 2u) << row.what;
        EXPECT_EQ(shown[1].startReceived, row.pointToPoint ? 0u : 10500u) << row.what;
        EXPECT_EQ(shown[1].startSent, row.pointToPoint ? 0u : 1050u) << row.what;
        EXPECT_EQ(shown[1].received, 10800u) << row.what;
    }
}

TEST(CLinkSum, TheOnlyLinkJoiningAgainBeginsANewConnectionFromItsCountsThen) {
    CLinkSum sum;
    sum.Open({{7, 1000, 100}});
    EXPECT_EQ(SumOf(sum, {{7, 1500, 150}}), Pair(1500, 150));
    sum.Apply(Removed(7, 1500, 150));
    EXPECT_EQ(SumOf(sum, {}), Pair(1500, 150)) << "the sum holds while no link counts";
    sum.Apply(JoinsAgain(7, 10500, 1050, true));
    EXPECT_EQ(SumOf(sum, {{7, 10600, 1060}}), Pair(0, 0)) << "a new connection reads 0 once";
    EXPECT_EQ(SumOf(sum, {{7, 10700, 1070}}), Pair(200, 20)) << "then what it carried since it joined";
}
