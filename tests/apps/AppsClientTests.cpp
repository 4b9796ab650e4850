// The service's client against a fake service: an answer read whole, and every way of getting
// none (no socket, nobody listening, silence, an error, a malformed or oversized answer).

#include "apps/AppsClient.h"
#include "tests/support/FakeAppsService.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using darvik::test::AppsAnswerText;
using darvik::test::CFakeAppsService;
using darvik::test::CTempDir;

// The fake service answers 401 rows, and the client must hand back all of them, the epoch it was
// given and the links of the last row in order.
TEST(AppsClient, ReadsTheAnswerWholeAndAsksWithTheRequestLine) {
    CTempDir dir;
    CFakeAppsService service(dir.Path() + "/socket");
    // Larger than one read of the client: the answer comes in pieces.
    std::vector<darvik::test::CFakeAppsRow> rows;
    // This builds rows unit-0.service to unit-399.service with received bytes 100 to 499. With the
    // app row added below, that makes the 401 rows checked after the ask.
    for (int i = 0; i < 400; ++i)
        rows.push_back({"service", "unit-" + std::to_string(i) + ".service", {{7, 3, 100u + i, 5}}});
    rows.push_back({"app", "org.example.Fake", {{7, 3, 123, 45}, {8, 3, 1, 1}}});
    service.SetRows("9f3c2a61d0b4e877", rows);
    CAppsClient client(service.Path());
    CAppsAnswer answer;
    // LastError is streamed only so that a failing ask explains itself.
    ASSERT_EQ(client.Ask(answer), IAppsSource::ANSWERED) << client.LastError();
    EXPECT_EQ(answer.epoch, "9f3c2a61d0b4e877");
    ASSERT_EQ(answer.rows.size(), 401u);
    EXPECT_EQ(answer.rows.back().id, "org.example.Fake");
    ASSERT_EQ(answer.rows.back().links.size(), 2u);
    EXPECT_EQ(answer.rows.back().links[0].rxBytes, 123u);
    EXPECT_EQ(answer.rows.back().links[1].netns, 8u);
    // The service saw exactly one request in all, so the client sends its line once even though
    // the answer comes back in several reads.
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_EQ(service.Requests()[0], "counts 1\n");
}

TEST(AppsClient, TakesThePathFromTheEnvironment) {
    // The environment variable decides the path. With it unset, the fixed default is used. It is
    // unset again so later tests see no override.
    setenv("DARVIK_APPS_SOCKET", "/some/where/socket", 1);
    EXPECT_EQ(CAppsClient().Path(), "/some/where/socket");
    unsetenv("DARVIK_APPS_SOCKET");
    EXPECT_EQ(CAppsClient().Path(), "/run/darvik-apps/socket");
}

// There are three ways to get NO_SERVICE: a path with no file, a socket file nobody listens on,
// and a 200-byte path, longer than sun_path can hold.
TEST(AppsClient, WithoutAServiceNoServiceAndWithABadOneFailed) {
    CTempDir dir;
    // A socket file that nobody listens on any more: refused.
    const std::string stale = dir.Path() + "/stale";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
        // Binding creates the socket file. Closing the socket without listening leaves the file
        // behind, so a connect to it is refused.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    CAppsAnswer answer;
    // This marker shows at the end that none of the nine failing asks wrote into the caller's
    // answer.
    answer.epoch = "untouched";
    for (const std::string& path : {dir.Path() + "/none", stale, std::string(200, 'x')})
        EXPECT_EQ(CAppsClient(path).Ask(answer), IAppsSource::NO_SERVICE) << path;

    // Each row's answer must end in FAILED. The last one is 17 << 20 = 17,825,792 spaces inside
    // brackets, larger than the client accepts.
    struct Row {
        const char* what;
        std::string answer;
    } rows[] = {
        {"silent", CFakeAppsService::SILENT},
        {"an error", R"({"version":1,"error":"unknown request"})"
                     "\n"},
        {"not JSON", "counts\n"},
        {"cut short", AppsAnswerText("9f3c2a61d0b4e877", {}).substr(0, 30)},
        {"another version", R"({"version":2,"epoch":"9f3c2a61d0b4e877","started":1,"overflow":0,"rows":[]})"},
        {"beyond the bound", "[" + std::string(17 << 20, ' ') + "]"},
    };
    for (const Row& row : rows) {
        // Each row gets its own fake service on the same socket path.
        CFakeAppsService service(dir.Path() + "/socket");
        service.SetAnswer(row.answer);
        EXPECT_EQ(CAppsClient(service.Path()).Ask(answer), IAppsSource::FAILED) << row.what;
    }
    EXPECT_EQ(answer.epoch, "untouched");
}

TEST(AppsClient, KnowsItsOwnNetworkNamespace) {
    EXPECT_NE(OwnNetnsCookie(), 0u) << "SO_NETNS_COOKIE needs Linux 5.14";
    // The cookie is the process's own, even for a path where no service can answer.
    EXPECT_EQ(CAppsClient("x").NetnsCookie(), OwnNetnsCookie());
}
