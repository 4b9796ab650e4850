// A day's per-program accounting from the service's answers: only growth counts, a new epoch
// from zero, only the counted links of this namespace, and the day's file carries the baseline
// so that a restart counts nothing twice.

#include "apps/AppsDay.h"
#include "apps/DesktopNames.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t NETNS = 4026531840;
constexpr const char* EPOCH = "9f3c2a61d0b4e877";

// An answer of one epoch with an app and a service on links 5 and 6 of this namespace, and the
// app once more on a link 5 of another namespace.
CAppsAnswer Answer(const std::string& epoch, std::uint64_t app5, std::uint64_t app6, std::uint64_t service5,
                   std::uint64_t foreign = 0) {
    CAppsAnswer answer;
    answer.epoch = epoch;
    CAppsRow app;
    app.kind = AppsRowKind::App;
    app.id = "org.example.Fake";
    app.links = {
        {NETNS, 5, app5, app5 / 10, 0, 0}, {NETNS, 6, app6, 0, 0, 0}, {NETNS + 1, 5, foreign, foreign, 0, 0}};
    CAppsRow service;
    service.kind = AppsRowKind::Service;
    service.id = "apt-daily-upgrade.service";
    service.links = {{NETNS, 5, service5, 0, 0, 0}};
    answer.rows = {app, service};
    return answer;
}

// Received bytes of the app and the service today; -1 for a program without figures.
std::pair<double, double> Received(const CAppsDay& day) {
    double app = -1, service = -1;
    for (const CAppsFigure& figure : day.Programs())
        (figure.kind == "app" ? app : service) = figure.received;
    return {app, service};
}

} // namespace

TEST(AppsDay, CountsTheGrowthOfTheCountedLinksOfThisNamespace) {
    CDesktopNames names(std::vector<std::string>{});
    const std::set<std::uint32_t> link5 = {5};
    struct Step {
        const char* what;
        CAppsAnswer answer;
        double app, service; // received so far; -1: none yet
    } steps[] = {
        {"the first answer sets the baseline only", Answer(EPOCH, 1000, 50, 300), -1, -1},
        {"growth counts, link 6 is not counted", Answer(EPOCH, 1600, 900, 300), 600, -1},
        {"another namespace's link 5 adds nothing", Answer(EPOCH, 1600, 900, 310, 99999), 600, 10},
        {"a count below its baseline adds nothing", Answer(EPOCH, 1500, 900, 310), 600, 10},
        {"and is the new baseline", Answer(EPOCH, 1700, 900, 310), 800, 10},
        {"a new epoch counts from zero", Answer("0000000000000001", 40, 0, 5), 840, 15},
        {"and grows from there", Answer("0000000000000001", 140, 0, 5), 940, 15},
    };
    CAppsDay day;
    for (const Step& step : steps) {
        day.Take(step.answer, NETNS, link5, names);
        EXPECT_EQ(Received(day), std::make_pair(step.app, step.service)) << step.what;
    }
    ASSERT_EQ(day.Programs().size(), 2u);
    EXPECT_EQ(day.Programs()[0].id, "org.example.Fake") << "the largest first";
    EXPECT_EQ(day.Programs()[0].sent, 94) << "sent grows the same way";
}

TEST(AppsDay, ARestartFromTheSavedFileCountsNothingTwice) {
    CDesktopNames names(std::vector<std::string>{});
    const std::set<std::uint32_t> counted = {5, 6};
    CAppsDay running;
    running.Take(Answer(EPOCH, 1000, 0, 0), NETNS, counted, names);
    running.Take(Answer(EPOCH, 3000, 100, 20), NETNS, counted, names);
    const std::string saved = running.Format();

    // The program ends and starts again; the service went on counting meanwhile.
    CAppsDay restarted;
    ASSERT_TRUE(restarted.Parse(saved)) << saved;
    EXPECT_EQ(restarted.Format(), saved) << "read back as written";
    restarted.Take(Answer(EPOCH, 3500, 100, 20), NETNS, counted, names);
    running.Take(Answer(EPOCH, 3500, 100, 20), NETNS, counted, names);
    EXPECT_EQ(restarted.Format(), running.Format());
    EXPECT_EQ(Received(restarted), std::make_pair(2600.0, 20.0));

    // The next day starts from zero with the same baseline.
    restarted.StartNextDay();
    EXPECT_TRUE(restarted.Programs().empty());
    restarted.Take(Answer(EPOCH, 3600, 100, 20), NETNS, counted, names);
    EXPECT_EQ(Received(restarted), std::make_pair(100.0, -1.0));
}

TEST(AppsDay, TheFileIsReadOnlyAsWritten) {
    const std::string good = "darvik-apps 1\n"
                             "program\tapp\t10\t2\torg.example.Fake\tFake Program\n"
                             "epoch\t9f3c2a61d0b4e877\n"
                             "count\tapp\t4026531840\t5\t10\t2\torg.example.Fake\n";
    CAppsDay day;
    ASSERT_TRUE(day.Parse(good));
    ASSERT_EQ(day.Programs().size(), 1u);
    EXPECT_EQ(day.Programs()[0].name, "Fake Program");
    EXPECT_TRUE(day.HasBaseline());

    const std::string bad[] = {
        "",
        "darvik-apps 2\n",
        "darvik-apps 1",                                            // a cut line
        "darvik-apps 1\nprogram\tapp\t-1\t2\tid\t\n",               // a sign
        "darvik-apps 1\nprogram\tapp\t10\t2\tid\n",                 // a field missing
        "darvik-apps 1\nprogram\t\t10\t2\tid\t\n",                  // no kind
        "darvik-apps 1\nprogram\tapp\t9007199254740993\t2\tid\t\n", // beyond 2^53
        "darvik-apps 1\ncount\tapp\t1\t5\t10\t2\tid\n",             // counts without their epoch
        "darvik-apps 1\nsomething\n",
    };
    for (const std::string& text : bad) {
        CAppsDay read = day;
        EXPECT_FALSE(read.Parse(text)) << text;
        EXPECT_EQ(read.Format(), day.Format()) << "left alone: " << text;
    }
}
