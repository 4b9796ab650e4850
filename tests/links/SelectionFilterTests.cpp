/*
 * Tests CSelectionFilter and CSeenLinks. CSelectionFilter decides links from the view of a
 * CSharedSelection taken at its last Refresh, and its Generation counter moves whenever the shared
 * state changes. CSeenLinks passes the links that a filter reports to another thread, and its
 * TakeChanged hands them out only when they differ from the last set taken. The two-thread test
 * checks that neither side ever sees a partly applied change.
 */
#include "links/SelectionFilter.h"

#include "tests/links/ParsedSelection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TEST(SelectionFilter, DecidesByTheSelectionFromItsRefreshOn) {
    CSharedSelection shared(ParsedSelection("metered ppp*"));
    CSeenLinks seen;
    CSelectionFilter filter(shared, seen);
    // The generation moves as soon as SetMetered changes the names, but IsSelected keeps using the
    // old view until Refresh.
    const std::uint64_t generation = filter.Generation().load();
    EXPECT_TRUE(filter.IsSelected("ppp0", true));
    EXPECT_FALSE(filter.IsSelected("wlan0", false));
    shared.SetMetered({"wlan0"});
    EXPECT_NE(filter.Generation().load(), generation) << "a change moves the number on";
    EXPECT_FALSE(filter.IsSelected("wlan0", false)) << "not before the filter takes it in";
    filter.Refresh();
    EXPECT_TRUE(filter.IsSelected("wlan0", false));
}

// Nothing is handed out before the first Set. A first Set, even an empty one, counts as a change.
// Setting equal links again does not, and a rename does. Each reported entry becomes an SLinkFacts
// that keeps its name and point-to-point flag.
TEST(SeenLinks, TheLinksAreHandedOnOnlyWhenTheyChanged) {
    CSeenLinks seen;
    std::vector<SLinkFacts> links;
    EXPECT_FALSE(seen.TakeChanged(links)) << "nothing seen yet";
    seen.Set({});
    EXPECT_TRUE(seen.TakeChanged(links)) << "no link is news too, the first time";
    EXPECT_TRUE(links.empty());
    seen.Set({{3, "ppp0", true}, {4, "wlan0", false}});
    ASSERT_TRUE(seen.TakeChanged(links));
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].name, "ppp0");
    EXPECT_TRUE(links[0].pointToPoint);
    EXPECT_FALSE(links[1].pointToPoint);
    seen.Set({{3, "ppp0", true}, {4, "wlan0", false}});
    EXPECT_FALSE(seen.TakeChanged(links)) << "the same links";
    seen.Set({{3, "ppp0", true}, {4, "wlan1", false}});
    ASSERT_TRUE(seen.TakeChanged(links)) << "a rename";
    EXPECT_EQ(links[1].name, "wlan1");
}

// The collection thread decides and reports links while the main thread changes the metered
// names and takes the links: each side sees whole states only.
TEST(SelectionFilter, DecisionsAndLinksBetweenTwoThreads) {
    CSharedSelection shared(ParsedSelection("metered"));
    CSeenLinks seen;
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    // The collector refreshes only when the generation has moved. a0 and b0 are always metered
    // together, so deciding them differently would mean it saw a partly applied change. Its Set
    // calls alternate between [a0] and [a0, b0].
    std::thread collector([&] {
        CSelectionFilter filter(shared, seen);
        std::uint64_t decided = filter.Generation().load();
        for (int round = 0; !stop.load(); ++round) {
            if (filter.Generation().load() != decided) {
                decided = filter.Generation().load();
                filter.Refresh();
                if (filter.IsSelected("a0", false) != filter.IsSelected("b0", false))
                    ++mixed;
            }
            seen.Set(round % 2 ? std::vector<SLinkName>{{1, "a0", false}, {2, "b0", false}}
                               : std::vector<SLinkName>{{1, "a0", false}});
        }
    });
    std::vector<SLinkFacts> links;
    for (int i = 0; i < 20000; ++i) {
        shared.SetMetered(i % 2 ? std::vector<std::string>{"a0", "b0"} : std::vector<std::string>{});
        // Every set of links the collector writes starts with a0 and none is empty, so an empty or
        // differently ordered result means a torn read.
        if (seen.TakeChanged(links) && (links.empty() || links[0].name != "a0"))
            ++mixed;
    }
    stop = true;
    collector.join();
    EXPECT_EQ(mixed.load(), 0);
}
