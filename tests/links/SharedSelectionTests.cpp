/*
 * Tests CSharedSelection, which holds a parsed selection plus the metered names set by SetMetered
 * and a generation number that moves when those names change. It also tests CSelectionReader,
 * which decides from its own view and takes in changes only on Refresh. Refresh returns true
 * exactly when the shared state moved since the reader's last view.
 */
#include "links/SharedSelection.h"

#include "tests/links/ParsedSelection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TEST(SharedSelection, AReaderSeesTheMeteredNamesFromItsNextRefresh) {
    CSharedSelection shared(ParsedSelection("point-to-point metered !tun*"));
    CSelectionReader reader(shared);
    // The reader starts from the current state, so its first Refresh finds nothing new.
    EXPECT_FALSE(reader.Refresh()) << "nothing changed since it was made";
    EXPECT_TRUE(reader.IsSelected("ppp0", true));
    EXPECT_FALSE(reader.IsSelected("tun0", true));
    EXPECT_FALSE(reader.IsSelected("wlan0", false));

    // Duplicates are allowed here. tun0 becomes metered but stays out, because !tun* comes after
    // metered in the value.
    shared.SetMetered({"wlan0", "tun0", "wlan0"});
    EXPECT_FALSE(reader.IsSelected("wlan0", false)) << "not before the reader takes the change";
    EXPECT_TRUE(reader.Refresh());
    EXPECT_TRUE(reader.IsSelected("wlan0", false));
    EXPECT_FALSE(reader.IsSelected("tun0", true)) << "taken out after metered";
    EXPECT_FALSE(reader.Refresh());

    const std::uint64_t generation = shared.Generation();
    // Names are compared as a set: {"tun0", "wlan0"} equals the earlier {"wlan0", "tun0",
    // "wlan0"}, so the generation does not move.
    shared.SetMetered({"tun0", "wlan0"});
    EXPECT_EQ(shared.Generation(), generation) << "the same names are no change";
    shared.SetMetered({});
    EXPECT_TRUE(reader.Refresh());
    EXPECT_FALSE(reader.IsSelected("wlan0", false));
}

// The collection thread refreshes its reader while the main thread changes the names; every
// view it gets is one the main thread set, never a mixture.
TEST(SharedSelection, ChangesWhileAnotherThreadReads) {
    CSharedSelection shared(ParsedSelection("metered"));
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::thread collector([&] {
        CSelectionReader reader(shared);
        while (!stop.load()) {
            // Checks only after a Refresh that took a change. a0 and b0 are always set together,
            // so a reader seeing one without the other would have a mixed view.
            if (reader.Refresh() && reader.IsMetered("a0") != reader.IsMetered("b0"))
                ++mixed;
        }
    });
    for (int i = 0; i < 20000; ++i)
        shared.SetMetered(i % 2 ? std::vector<std::string>{"a0", "b0"} : std::vector<std::string>{});
    stop = true;
    collector.join();
    EXPECT_EQ(mixed.load(), 0);
}
