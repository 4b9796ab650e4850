// The links a Links value chooses, counted over real links: tun links stand for dial-up links
// and tunnels (point-to-point), tap links for modems and tethering (Ethernet-framed). Every sum
// is checked to the byte against the kernel's own counts.

#include "links/LinkSelection.h"
#include "links/SelectionFilter.h"
#include "links/SharedSelection.h"
#include "platform/pdh/LinkRules.h"
#include "platform/pdh/NetlinkLinkSource.h"
#include "platform/pdh/Pdh.h"

#include "tests/e2e/RigTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using darvik::test::CTunRig;

namespace {

using Counts = std::pair<std::uint64_t, std::uint64_t>; // received, sent

// A query whose links a Links value chooses, sampled by the test.
class CChosenQuery {
public:
    CChosenQuery(const std::string& links, std::vector<std::string> metered = {}) {
        CLinkSelection selection;
        std::string error;
        m_parsed = selection.Parse(links, error);
        m_shared = std::make_unique<CSharedSelection>(std::move(selection));
        m_shared->SetMetered(std::move(metered));
        CLinkRules rules;
        rules.filter = [this] { return std::make_unique<CSelectionFilter>(*m_shared, m_seen); };
        EXPECT_EQ(PdhOpenQueryWithRules(rules, &m_query), ERROR_SUCCESS);
        EXPECT_EQ(PdhAddCounterA(m_query, CounterPath("Bytes empfangen").c_str(), 0, &m_received),
                  ERROR_SUCCESS);
        EXPECT_EQ(PdhAddCounterA(m_query, CounterPath("Bytes gesendet").c_str(), 0, &m_sent), ERROR_SUCCESS);
    }
    ~CChosenQuery() { PdhCloseQuery(m_query); }

    bool Parsed() const { return m_parsed; }
    CSharedSelection& Shared() { return *m_shared; }
    Counts Sample() {
        PdhProcessEvents(m_query);
        EXPECT_EQ(PdhCollectQueryData(m_query), ERROR_SUCCESS);
        return {Large(m_received), Large(m_sent)};
    }
    // The names of the links the collection side saw last, when they changed.
    std::vector<std::string> SeenNames() {
        std::vector<SLinkFacts> links;
        if (m_seen.TakeChanged(links))
            m_names.clear();
        for (const SLinkFacts& link : links)
            m_names.push_back(link.name);
        std::sort(m_names.begin(), m_names.end());
        return m_names;
    }
    // The ifindexes of the links in the last sample's sum.
    std::set<int> Counted() {
        PDH_CONNECTION_INFO info{};
        EXPECT_EQ(PdhGetConnectionInfo(m_received, &info), ERROR_SUCCESS);
        std::set<int> links;
        for (DWORD i = 0; i < info.linkCount; ++i)
            links.insert(info.links[i].ifindex);
        return links;
    }

private:
    static std::uint64_t Large(HCOUNTER counter) {
        PDH_FMT_COUNTERVALUE value{};
        EXPECT_EQ(PdhGetFormattedCounterValue(counter, PDH_FMT_LARGE, nullptr, &value), ERROR_SUCCESS);
        return static_cast<std::uint64_t>(value.largeValue);
    }

    std::unique_ptr<CSharedSelection> m_shared;
    CSeenLinks m_seen;
    std::vector<std::string> m_names;
    bool m_parsed = false;
    HQUERY m_query = nullptr;
    HCOUNTER m_received = nullptr;
    HCOUNTER m_sent = nullptr;
};

class ChosenLinkTest : public RigTest {
protected:
    int AddTap(const std::string& name) {
        const int link = m_rig->AddTap(name);
        EXPECT_GE(link, 0) << m_rig->Error();
        return link;
    }
    Counts Kernel(int link) {
        Counts counts;
        EXPECT_TRUE(CTunRig::KernelCounts(m_rig->Ifindex(link), counts.first, counts.second));
        return counts;
    }
};

Counts operator+(Counts a, Counts b) {
    return {a.first + b.first, a.second + b.second};
}
Counts operator-(Counts a, Counts b) {
    return {a.first - b.first, a.second - b.second};
}

} // namespace

TEST_F(ChosenLinkTest, EachLinksValueCountsExactlyItsLinks) {
    // Two point-to-point links (a dial-up link and a tunnel over it) and three Ethernet ones.
    const std::vector<std::string> names = {"ppp0", "tun0", "wwan0", "enx1", "wlan0"};
    std::map<std::string, int> links;
    for (const std::string& name : names)
        links[name] = name.rfind("ppp", 0) == 0 || name.rfind("tun", 0) == 0 ? Add(name) : AddTap(name);
    ASSERT_FALSE(HasFailure());
    // Traffic before any query: a point-to-point link counts it, the others do not.
    for (const auto& [name, link] : links)
        Carry(link, 5000, 700);

    struct Row {
        const char* links;
        std::set<std::string> counted;
    };
    const Row rows[] = {
        {"", {"ppp0", "tun0"}},
        {"point-to-point", {"ppp0", "tun0"}},
        {"point-to-point !tun*", {"ppp0"}},
        {"wwan0", {"wwan0"}},
        {"enx*,wwan0", {"enx1", "wwan0"}},
        {"point-to-point, wwan0 !ppp0", {"tun0", "wwan0"}},
        {"*", {"ppp0", "tun0", "wwan0", "enx1", "wlan0"}},
        {"* !wlan0 !tun?", {"ppp0", "wwan0", "enx1"}},
        {"wlan0 !*", {}},
        {"metered", {}},                         // nothing is metered
        {"ppp0 /dev/ttyUSB0", {"ppp0", "tun0"}}, // malformed: the default rule
        {"!", {"ppp0", "tun0"}},
    };
    std::uint64_t round = 0;
    for (const Row& row : rows) {
        std::map<std::string, Counts> before;
        for (const auto& [name, link] : links)
            before[name] = Kernel(link);
        CChosenQuery query(row.links);
        query.Sample();
        ++round;
        for (const auto& [name, link] : links)
            Carry(link, 1000 + 100 * round + name.size(), 300 + round);
        Counts expected{0, 0};
        for (const std::string& name : row.counted) {
            const bool pointToPoint = name == "ppp0" || name == "tun0";
            // A point-to-point link counts whole; any other from its first sample on.
            expected = expected + (pointToPoint ? Kernel(links[name]) : Kernel(links[name]) - before[name]);
        }
        EXPECT_EQ(query.Sample(), expected) << "Links=" << row.links;
        std::set<int> counted;
        for (const std::string& name : row.counted)
            counted.insert(m_rig->Ifindex(links[name]));
        EXPECT_EQ(query.Counted(), counted) << "Links=" << row.links;
        EXPECT_EQ(query.SeenNames(), std::vector<std::string>({"enx1", "ppp0", "tun0", "wlan0", "wwan0"}))
            << "every link but loopback is seen: Links=" << row.links;
    }
}

TEST_F(ChosenLinkTest, APatternsLinkAppearsIsRenamedAndLeavesWhileCounting) {
    const int ppp = Add("ppp0");
    Carry(ppp, 4000, 400);
    CChosenQuery query("wwan* point-to-point");
    EXPECT_EQ(query.Sample(), Counts(4000, 400));

    const int modem = AddTap("wwan0");
    Carry(modem, 9000, 900); // before its first sample: not counted
    EXPECT_EQ(query.Sample(), Counts(4000, 400));
    Carry(modem, 2000, 200);
    Carry(ppp, 100, 42);
    EXPECT_EQ(query.Sample(), Counts(6100, 642));
    EXPECT_EQ(query.SeenNames(), std::vector<std::string>({"ppp0", "wwan0"}));

    // Under a name no word matches it leaves the selection; what it counted stays.
    ASSERT_TRUE(m_rig->Rename(modem, "eth7")) << m_rig->Error();
    EXPECT_EQ(query.Sample(), Counts(6100, 642));
    Carry(modem, 3000, 300);
    EXPECT_EQ(query.Sample(), Counts(6100, 642));
    EXPECT_EQ(query.SeenNames(), std::vector<std::string>({"eth7", "ppp0"}));

    // Under a matching name again it joins from where it stands.
    ASSERT_TRUE(m_rig->Rename(modem, "wwan1")) << m_rig->Error();
    EXPECT_EQ(query.Sample(), Counts(6100, 642));
    Carry(modem, 500, 50);
    EXPECT_EQ(query.Sample(), Counts(6600, 692));

    // It goes away: its counts stay in the sum.
    Carry(modem, 700, 70);
    ASSERT_TRUE(m_rig->RemoveLink(modem)) << m_rig->Error();
    EXPECT_EQ(query.Sample(), Counts(7300, 762));
    EXPECT_EQ(query.SeenNames(), std::vector<std::string>({"ppp0"}));
}

TEST_F(ChosenLinkTest, ATunnelTakenOutOfTheDialUpLinkIsNotCountedTwice) {
    const int ppp = Add("ppp0");
    const int vpn = Add("tun0");
    CChosenQuery query("point-to-point !tun*");
    EXPECT_EQ(query.Sample(), Counts(0, 0));
    // The tunnel's bytes ride on the dial-up link: the rig carries them on both.
    Carry(vpn, 1000, 100);
    Carry(ppp, 1100, 128);
    EXPECT_EQ(query.Sample(), Counts(1100, 128));
    // A second tunnel that comes up is left out too.
    const int other = Add("tun1");
    Carry(other, 600, 60);
    EXPECT_EQ(query.Sample(), Counts(1100, 128));
    EXPECT_EQ(query.Sample(), Counts(1100, 128));
}

TEST_F(ChosenLinkTest, AMeteredFlipStartsAndEndsTheLinksCount) {
    const int wlan = AddTap("wlan0");
    Carry(wlan, 8000, 800); // home traffic, before it became metered
    CChosenQuery query("metered");
    EXPECT_EQ(query.Sample(), Counts(0, 0));

    query.Shared().SetMetered({"wlan0"});
    EXPECT_EQ(query.Sample(), Counts(0, 0)) << "a new connection reads 0 once";
    Carry(wlan, 1200, 120);
    EXPECT_EQ(query.Sample(), Counts(1200, 120));

    query.Shared().SetMetered({});
    EXPECT_EQ(query.Sample(), Counts(1200, 120));
    Carry(wlan, 5000, 500);
    EXPECT_EQ(query.Sample(), Counts(1200, 120));

    query.Shared().SetMetered({"wlan0"});
    EXPECT_EQ(query.Sample(), Counts(0, 0)) << "a new connection reads 0 once";
    Carry(wlan, 300, 42);
    // The old connection's count was shown last; the new one counts only what came after.
    EXPECT_EQ(query.Sample(), Counts(300, 42));
}

TEST_F(ChosenLinkTest, AfterLostNoticesTheLinksAreReadAnewByTheSameChoice) {
    CLinkSelection selection;
    std::string error;
    ASSERT_TRUE(selection.Parse("more* !more3*", error)) << error;
    CSharedSelection shared(std::move(selection));
    CSeenLinks seen;
    CNetlinkLinkSource source(4096); // the smallest buffer: a few notices overflow it
    source.SetFilter(std::make_unique<CSelectionFilter>(shared, seen));
    std::vector<LinkCounts> links;
    ASSERT_TRUE(source.Open(links));
    EXPECT_TRUE(links.empty());
    std::vector<LinkEvent> events;
    ASSERT_TRUE(m_rig->AddIdleLinks("idle", 40)) << m_rig->Error();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(source.Sample(events, links));
    ASSERT_TRUE(m_rig->AddIdleLinks("more", 40)) << m_rig->Error();
    source.Drain();
    events.clear();
    ASSERT_TRUE(source.Sample(events, links));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("link notices were lost"), std::string::npos) << said;
    // more0 to more39 but more3 and more30 to more39.
    EXPECT_EQ(links.size(), 29u);
    std::size_t added = 0;
    for (const LinkEvent& event : events)
        added += event.kind == LinkEvent::ADDED;
    EXPECT_EQ(added, 29u) << "each chosen link joins once";
    std::vector<SLinkFacts> facts;
    ASSERT_TRUE(seen.TakeChanged(facts));
    EXPECT_EQ(facts.size(), 80u) << "every link is seen";
}
