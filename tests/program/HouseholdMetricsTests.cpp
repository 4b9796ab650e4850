// The household's plan in a real Prometheus: two machines (network namespaces with their own
// tun links and directories), each a running darvik that writes its metrics file through the
// Metrics key and a node exporter that serves it, one prometheus scraping both every second with
// the shipped rules. Everything listens on the loopback of the test's own namespace only, and
// every process is started and stopped by the test.

#include "tests/program/Program.h"
#include "tests/report/ReportProcess.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDir.h"
#include "tests/support/TunRig.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace darvik::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* PROMETHEUS = "/usr/bin/prometheus";
constexpr const char* NODE_EXPORTER = "/usr/bin/prometheus-node-exporter";

// A loopback port that nothing listens on now.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// The body of GET `path` from the loopback's `port`, empty when there is no answer or its
// status is not 200.
std::string HttpGet(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    const timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[65536];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    const std::size_t body = response.find("\r\n\r\n");
    if (response.rfind("HTTP/1.0 200", 0) != 0 && response.rfind("HTTP/1.1 200", 0) != 0)
        return "";
    return body == std::string::npos ? "" : response.substr(body + 4);
}

std::string UrlEncoded(const std::string& text) {
    std::string encoded;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

// One sample of an instant query's answer: its labels and its value.
struct CSample {
    std::map<std::string, std::string> labels;
    double value = 0.0;
};

// One machine: a namespace with a tun link, a directory with the profile and the day files,
// the directory the node exporter reads, and both programs.
struct CMachine {
    explicit CMachine(std::string name) : name(std::move(name)) {}

    std::string name;
    std::unique_ptr<CTunRig> rig;
    int link = -1;
    std::string dir;      // the program's working directory, its day files
    std::string textfile; // the node exporter's textfile directory
    int port = 0;         // the node exporter's
    std::unique_ptr<CProgram> darvik;
    std::unique_ptr<CProgram> exporter;

    std::string Instance() const { return "127.0.0.1:" + std::to_string(port); }
    // Both counts of today's day file, 0 while there is none.
    double DayTotal() const {
        const std::string counts = Counts(ReadText(dir + "/darvik." + TodayText() + ".txt"));
        const std::size_t line = counts.find("\r\n");
        if (line == std::string::npos)
            return 0.0;
        return std::stod(counts.substr(0, line)) + std::stod(counts.substr(line + 2));
    }
};

class HouseholdTest : public ::testing::Test {
protected:
    // The samples of `query` at Prometheus's now; none when it cannot answer.
    std::vector<CSample> Query(const std::string& query) {
        const std::string body = HttpGet(m_prometheusPort, "/api/v1/query?query=" + UrlEncoded(query));
        std::vector<CSample> samples;
        const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
        if (json.is_discarded() || json.value("status", "") != "success")
            return samples;
        for (const auto& result : json["data"]["result"]) {
            CSample sample;
            for (const auto& [key, value] : result["metric"].items())
                sample.labels[key] = value.get<std::string>();
            sample.value = std::stod(result["value"][1].get<std::string>());
            samples.push_back(sample);
        }
        return samples;
    }
    // The value of a query that gives one sample, NaN otherwise.
    double Value(const std::string& query) {
        const std::vector<CSample> samples = Query(query);
        return samples.size() == 1 ? samples[0].value : std::nan("");
    }
    // The names of the alerts that are firing.
    std::vector<std::string> FiringAlerts() {
        std::vector<std::string> names;
        const nlohmann::json json =
            nlohmann::json::parse(HttpGet(m_prometheusPort, "/api/v1/alerts"), nullptr, false);
        if (json.is_discarded())
            return names;
        for (const auto& alert : json["data"]["alerts"])
            if (alert.value("state", "") == "firing")
                names.push_back(alert["labels"].value("alertname", "") + " " +
                                alert["labels"].value("plan", ""));
        return names;
    }

    void StartExporter(CMachine& machine, const std::string& textfile) {
        machine.port = FreePort();
        machine.exporter = std::make_unique<CProgram>(
            std::vector<std::string>{NODE_EXPORTER, "--web.listen-address=" + machine.Instance(),
                                     "--collector.disable-defaults", "--collector.textfile",
                                     "--collector.textfile.directory=" + textfile},
            m_dir.Path(), std::vector<std::string>{});
    }

    CTempDir m_dir;
    int m_prometheusPort = 0;
};

} // namespace

TEST_F(HouseholdTest, TheHouseholdsTotalAndAlertInPrometheus) {
    DARVIK_REQUIRE(RootMissing());
    DARVIK_REQUIRE(ProgramMissing(PROMETHEUS, "prometheus"));
    DARVIK_REQUIRE(ProgramMissing(NODE_EXPORTER, "prometheus-node-exporter"));
    namespace fs = std::filesystem;
    const auto start = std::chrono::steady_clock::now();

    // Two machines of plan home, 100,000 bytes a period, the first warning at 80 %.
    CMachine machines[2] = {CMachine("ann"), CMachine("bob")};
    for (CMachine& machine : machines) {
        machine.rig = std::make_unique<CTunRig>(); // this thread enters its namespace
        ASSERT_TRUE(machine.rig->Entered()) << machine.rig->Error();
        machine.link = machine.rig->AddLink("dv0");
        ASSERT_GE(machine.link, 0) << machine.rig->Error();
        machine.dir = m_dir.Path() + "/" + machine.name;
        machine.textfile = machine.dir + "/textfile";
        fs::create_directories(machine.dir + "/config");
        fs::create_directories(machine.textfile);
        WriteText(machine.dir + "/config/darvik.ini",
                  "[Init]\nPlan=home\nLimit=0.1 MB\nWarn=80\nMetrics=" + machine.textfile + "/darvik.prom\n");
        const ino_t profile = ProfileInode(machine.dir);
        machine.darvik =
            std::make_unique<CProgram>(DARVIK_PROGRAM, machine.dir, ServiceEnvironment(machine.dir));
        ASSERT_TRUE(WaitFor([&] { return ProfileInode(machine.dir) != profile; }, 10s))
            << machine.darvik->Errors();
    }
    ASSERT_TRUE(machines[0].rig->Receive(machines[0].link, 60000) &&
                machines[0].rig->Send(machines[0].link, 10000));
    ASSERT_TRUE(machines[1].rig->Receive(machines[1].link, 50000) &&
                machines[1].rig->Send(machines[1].link, 5000));

    // The exporters and prometheus on the loopback of the second machine's namespace, where
    // this thread is now: nothing outside the test can reach them.
    ASSERT_EQ(RunProcess("ip", {"link", "set", "lo", "up"}, m_dir.Path(), {}).status, 0);
    for (CMachine& machine : machines)
        StartExporter(machine, machine.textfile);
    m_prometheusPort = FreePort();
    const std::string prom = m_dir.Path() + "/prometheus";
    fs::create_directories(prom + "/data");
    WriteText(prom + "/prometheus.yml", "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                        "rule_files:\n  - " DARVIK_RULES "\n"
                                        "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                                        "      - targets: ['" +
                                            machines[0].Instance() + "', '" + machines[1].Instance() +
                                            "']\n");
    CProgram prometheus({PROMETHEUS, "--config.file=" + prom + "/prometheus.yml",
                         "--storage.tsdb.path=" + prom + "/data",
                         "--web.listen-address=127.0.0.1:" + std::to_string(m_prometheusPort)},
                        prom, {});
    ASSERT_TRUE(WaitFor([&] { return HttpGet(m_prometheusPort, "/-/ready").size() > 0; }, 30s))
        << prometheus.Errors();

    // The golden metrics file under a third, unscraped exporter: its textfile collector takes it
    // whole; a file with a sample's timestamp it refuses.
    CMachine golden("golden");
    fs::create_directories(m_dir.Path() + "/golden");
    fs::copy_file(DARVIK_METRICS_GOLDEN "/programs.prom", m_dir.Path() + "/golden/programs.prom");
    StartExporter(golden, m_dir.Path() + "/golden");
    std::string served;
    ASSERT_TRUE(WaitFor([&] { return !(served = HttpGet(golden.port, "/metrics")).empty(); }, 10s));
    EXPECT_NE(served.find("\nnode_textfile_scrape_error 0\n"), std::string::npos) << served;
    EXPECT_NE(
        served.find("darvik_program_period_sent_bytes{plan=\"home\",program=\"other\",user=\"alice\"} 6\n"),
        std::string::npos)
        << served;
    WriteText(m_dir.Path() + "/golden/stamped.prom", "# TYPE x gauge\nx 1 1297767630000\n");
    EXPECT_NE(HttpGet(golden.port, "/metrics").find("\nnode_textfile_scrape_error 1\n"), std::string::npos)
        << "the collector's check is live";
    golden.exporter.reset();

    // After both machines' first save (30 s after their start), the household's total is the sum
    // of both day files to the byte, and its alert fires.
    const std::string total = "darvik_plan:period_bytes:sum{plan=\"home\"}";
    double expected = 0.0;
    ASSERT_TRUE(WaitFor(
        [&] {
            expected = machines[0].DayTotal() + machines[1].DayTotal();
            return machines[0].DayTotal() > 0 && machines[1].DayTotal() > 0 && Value(total) == expected;
        },
        60s))
        << Value(total) << " against the day files' " << expected;
    EXPECT_EQ(expected, 125000.0);
    for (CMachine& machine : machines)
        EXPECT_EQ(Value("node_textfile_scrape_error{instance=\"" + machine.Instance() + "\"}"), 0.0)
            << machine.name;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<std::string> firing = FiringAlerts();
            return std::find(firing.begin(), firing.end(), "DarvikPlanLimit home") != firing.end();
        },
        10s));

    // The second machine is switched off: its program saves once more as it closes, then its
    // exporter goes. Its share stays in the total, where a plain sum drops it, and its last save
    // grows old.
    CMachine& off = machines[1];
    off.darvik->Signal(SIGTERM);
    EXPECT_EQ(off.darvik->Wait(10), 0) << off.darvik->Errors();
    const std::string lastSave = ReadText(off.textfile + "/darvik.prom");
    const std::size_t at = lastSave.find("darvik_last_save_timestamp_seconds{");
    ASSERT_NE(at, std::string::npos) << lastSave;
    const double savedAt = std::stod(lastSave.substr(lastSave.find("} ", at) + 2));
    const std::string instance = "{instance=\"" + off.Instance() + "\"}";
    ASSERT_TRUE(
        WaitFor([&] { return Value("darvik_last_save_timestamp_seconds" + instance) == savedAt; }, 10s));
    off.exporter.reset();
    ASSERT_TRUE(WaitFor([&] { return Value("up" + instance) == 0.0; }, 10s));
    ASSERT_TRUE(WaitFor([&] { return Query("darvik_period_sent_bytes" + instance).empty(); }, 10s))
        << "its series went stale";
    expected = machines[0].DayTotal() + off.DayTotal();
    EXPECT_EQ(Value(total), expected);
    EXPECT_EQ(Value("sum by (plan) (darvik_period_received_bytes + darvik_period_sent_bytes)"),
              machines[0].DayTotal())
        << "the plain sum, which the rules do not use";
    EXPECT_EQ(Value("darvik_plan:machines:count"), 2.0);
    EXPECT_GE(Value("time() - last_over_time(darvik_last_save_timestamp_seconds" + instance + "[1h])"), 1.0);
    EXPECT_EQ(Value("last_over_time(darvik_last_save_timestamp_seconds" + instance + "[1h])"), savedAt);

    machines[0].darvik->Signal(SIGTERM);
    EXPECT_EQ(machines[0].darvik->Wait(10), 0) << machines[0].darvik->Errors();
    prometheus.Signal(SIGTERM);
    EXPECT_GE(prometheus.Wait(20), 0);
    RecordProperty("seconds", static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::steady_clock::now() - start)
                                                   .count()));
}
