// The performance-data operations over real tun links: every count read through them is
// checked to the byte against what the rig carried.

#include "platform/pdh/Pdh.h"

#include "tests/support/Requirements.h"
#include "tests/support/TunRig.h"

#include "tests/e2e/RigTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

using darvik::test::CTunRig;

namespace {

using Counts = std::pair<std::uint64_t, std::uint64_t>; // received, sent

// Fixture holding one performance query with a received and a sent counter; Sample collects once
// and then reads both counters as 64-bit values, so each pair comes from the same collection.
class PdhLinkTest : public RigTest {
protected:
    // m_query stays null until PdhOpenQueryA succeeds, so a test that never opened a query closes
    // nothing, while one whose counter adds failed still closes the query it opened.
    void TearDown() override {
        if (m_query != nullptr) {
            EXPECT_EQ(PdhCloseQuery(m_query), ERROR_SUCCESS);
        }
    }

    // Opens the query in the rig's namespace, with both counters.
    void OpenQuery() {
        // Runs after SetUp has entered the rig's namespace, so the query sees the rig's links.
        ASSERT_EQ(PdhOpenQueryA(nullptr, 0, &m_query), ERROR_SUCCESS);
        // The counter names are used as they stand; CounterPath puts the host and the object in
        // front of them.
        ASSERT_EQ(PdhAddCounterA(m_query, CounterPath("Bytes empfangen").c_str(), 0, &m_received),
                  ERROR_SUCCESS);
        ASSERT_EQ(PdhAddCounterA(m_query, CounterPath("Bytes gesendet").c_str(), 0, &m_sent), ERROR_SUCCESS);
    }
    // Collection must come before the reads: the formatted values reflect the latest
    // PdhCollectQueryData, and the pair compares directly with Counts(received, sent).
    Counts Sample() {
        EXPECT_EQ(PdhCollectQueryData(m_query), ERROR_SUCCESS);
        return {Large(m_received), Large(m_sent)};
    }
    // The call's result and CStatus are checked apart, because a call that succeeds can still
    // carry a value whose own status is not success.
    std::uint64_t Large(HCOUNTER counter) {
        PDH_FMT_COUNTERVALUE value{};
        EXPECT_EQ(PdhGetFormattedCounterValue(counter, PDH_FMT_LARGE, nullptr, &value), ERROR_SUCCESS);
        EXPECT_EQ(value.CStatus, ERROR_SUCCESS);
        return static_cast<std::uint64_t>(value.largeValue);
    }
    // The 32-bit reading is only used to show how counts past 2^32 are cut down to their low 32
    // bits.
    LONG Long(HCOUNTER counter) {
        PDH_FMT_COUNTERVALUE value{};
        EXPECT_EQ(PdhGetFormattedCounterValue(counter, PDH_FMT_LONG, nullptr, &value), ERROR_SUCCESS);
        EXPECT_EQ(value.CStatus, ERROR_SUCCESS);
        return value.longValue;
    }

    // Null until OpenQuery; TearDown relies on this to know whether there is anything to close.
    HQUERY m_query = nullptr;
    HCOUNTER m_received = nullptr;
    HCOUNTER m_sent = nullptr;
};

} // namespace

// Totals across later samples add up: 1234 + 100 = 1334 and 567 + 28 = 595.
TEST_F(PdhLinkTest, NoLinkReadsZeroThenANewLinkStartsAtZeroOnce) {
    OpenQuery();
    EXPECT_EQ(Sample(), Counts(0, 0));
    EXPECT_EQ(Sample(), Counts(0, 0));

    const int link = Add("dvpdh0");
    Carry(link, 1234, 567);
    EXPECT_EQ(Sample(), Counts(0, 0)) << "the first sample of a new connection";
    EXPECT_EQ(Sample(), Counts(1234, 567));
    Carry(link, 100, 28);
    EXPECT_EQ(Sample(), Counts(1334, 595));
}

// Bytes carried before the query was opened appear in the first sample: 10000 + 300 = 10300 and
// 2000 + 40000 = 42000.
TEST_F(PdhLinkTest, LinksThereAtOpenCountWholeAndAddUp) {
    const int a = Add("dvpdh1");
    const int b = Add("dvpdh2");
    Carry(a, 10000, 2000);
    Carry(b, 300, 40000);
    OpenQuery();
    EXPECT_EQ(Sample(), Counts(10300, 42000));
    Carry(a, 28, 0);
    Carry(b, 0, 29);
    EXPECT_EQ(Sample(), Counts(10328, 42029));
}

// After the removal, the sum keeps the deleted link's unsampled bytes: 5700 + 111 + 30 = 5841 and
// 6800 + 222 + 40 = 7062. Later samples then grow only by b's traffic, to 6841 and 9062.
TEST_F(PdhLinkTest, LinkDeletedRightAfterTrafficKeepsItsLastBytesInTheSum) {
    const int a = Add("dvpdh3");
    const int b = Add("dvpdh4");
    OpenQuery();
    Carry(a, 5000, 6000);
    Carry(b, 700, 800);
    EXPECT_EQ(Sample(), Counts(5700, 6800));

    // Bytes never sampled before the link went away still count.
    Carry(a, 111, 222);
    // No sample is taken between a's last traffic and its removal.
    ASSERT_TRUE(m_rig->RemoveLink(a));
    Carry(b, 30, 40);
    EXPECT_EQ(Sample(), Counts(5841, 7062));
    Carry(b, 1000, 2000);
    EXPECT_EQ(Sample(), Counts(6841, 9062));
}

// The new connection's 9000 and 9500 would each exceed the old total, yet the first sample still
// reads zero before the new totals and their +28 growth show.
TEST_F(PdhLinkTest, RecreatedLinkBeginsANewConnection) {
    const int link = Add("dvpdh5");
    OpenQuery();
    Carry(link, 3000, 4000);
    EXPECT_EQ(Sample(), Counts(3000, 4000));

    // More than the old sum by the next sample: a reader sees the drop to 0 all the same.
    ASSERT_TRUE(m_rig->RemoveLink(link));
    ASSERT_TRUE(m_rig->RecreateLink(link)) << m_rig->Error();
    Carry(link, 9000, 9500);
    EXPECT_EQ(Sample(), Counts(0, 0));
    EXPECT_EQ(Sample(), Counts(9000, 9500));
    Carry(link, 28, 28);
    EXPECT_EQ(Sample(), Counts(9028, 9528));
}

// The first sample after recreation still reports the old connection's total (3000 + 50, 4000 +
// 60). Only the sample after it reads the new connection's zero.
TEST_F(PdhLinkTest, OldConnectionsUnsampledBytesShowBeforeTheNewOnesZero) {
    const int link = Add("dvpdh6");
    OpenQuery();
    Carry(link, 3000, 4000);
    EXPECT_EQ(Sample(), Counts(3000, 4000));

    Carry(link, 50, 60);
    ASSERT_TRUE(m_rig->RemoveLink(link));
    ASSERT_TRUE(m_rig->RecreateLink(link)) << m_rig->Error();
    Carry(link, 9000, 9500);
    EXPECT_EQ(Sample(), Counts(3050, 4060));
    EXPECT_EQ(Sample(), Counts(0, 0));
    EXPECT_EQ(Sample(), Counts(9000, 9500));
}

TEST_F(PdhLinkTest, CountsPastFourGibibytesComeWhole) {
    const int link = Add("dvpdh7");
    OpenQuery();
    // This sample uses up the new link's zero reading, so the sample after Carry returns the full
    // amounts.
    EXPECT_EQ(Sample(), Counts(0, 0));
    // Received: the low 32 bits have their top bit set, so the LONG reading is negative.
    constexpr std::uint64_t received = (1ull << 32) + (1ull << 31) + 12345;
    // This equals 4294968073, and its low 32 bits are just 777.
    constexpr std::uint64_t sent = (1ull << 32) + 777;
    Carry(link, received, sent);
    std::uint64_t kernelReceived = 0;
    std::uint64_t kernelSent = 0;
    // The kernel's own counts are confirmed first, so a mismatch further down lies in the reading
    // rather than in the rig.
    ASSERT_TRUE(CTunRig::KernelCounts(m_rig->Ifindex(link), kernelReceived, kernelSent));
    ASSERT_EQ(kernelReceived, received);
    ASSERT_EQ(kernelSent, sent);

    EXPECT_EQ(Sample(), Counts(received, sent));
    EXPECT_EQ(Long(m_received), static_cast<LONG>(INT32_MIN + 12345));
    EXPECT_EQ(Long(m_sent), 777);
}
