/*
 * Runs the whole service against fake registry, files, drives and counters, and checks its metrics
 * port through real loopback sockets. Each test fills the fakes first and then starts the service;
 * most then read the metrics page over HTTP and look for exact lines in it. The fixture picks a
 * free port and holds it with a listener of its own, which a test closes when the service is to
 * have that port. The counts on the page are cumulative, so the order of connections and scrapes
 * within a test decides the numbers expected.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "PollUntil.h"
#include "ServiceFixture.h"
#include "TestCertificates.h"
#include "TlsLoopbackClient.h"
#include "net/ListeningSocket.h"

namespace brindvel::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The service module over the fakes with its message loop running, so that the sampler ticks
// while the metrics port is scraped.
class ServiceMetricsPort : public ServiceFixture {
 protected:
  // The listener stays open when the constructor returns. A test that needs the port must close
  // spare before the service starts; one that leaves it open makes the service find the port in
  // use.
  ServiceMetricsPort() : ServiceFixture(Listeners::kOpen), spare(context) {
    // A port that nothing else uses: the system's choice, given back before the start.
    OpenListenerOnAllAddresses(spare, 0);
    port = spare.local_endpoint().port();
    // 25 of 100 bytes are free, so the metrics page shows 25 for the drive, while Munin's df shows
    // the used share, 75.00.
    fake.volumes.drives['C'] = {drive::kFixed, "System", 25, 100, false};
    fake.registry.SetString(kSettingsKey, "Path", "/munin");
  }

  // Asks for the connection to be closed because the loop below ends only when a read brings
  // nothing; HTTP/1.1 would otherwise keep it open. Headers and body come back as one string.
  std::string Scrape(const std::string& method) {
    LoopbackClient client(service->MetricsPort());
    client.Send(method + " /metrics HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    std::string reply;
    for (std::string part = client.ReceiveSome(); !part.empty(); part = client.ReceiveSome()) {
      reply += part;
    }
    return reply;
  }

  // Must be declared before spare, which is built on it and has to be destroyed first.
  asio::io_context context;
  asio::ip::tcp::acceptor spare;
  std::uint16_t port = 0;
};

TEST_F(ServiceMetricsPort, ServesTheAgentsValuesWhenThePortIsSet) {
  spare.close();
  fake.registry.SetDword(kSettingsKey, "MetricsPort", port);
  fake.files.AddFile("/munin/plugins/memory.ini", "[PerfData]\nfree=\\Memory\\Available Bytes\n");
  // The plugin file names the counter without a machine, but the reading is registered under the
  // path with \\WS01 in front; the value 2048 reaches the page only if the two are matched.
  fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(2048)});
  fake.counters.SetCounter(kUptimePath, {fakes::Reading(86400)});
  StartWithLoop();
  ASSERT_EQ(service->MetricsPort(), port);

  const std::string page = Scrape("GET");
  EXPECT_THAT(page, HasSubstr("HTTP/1.1 200 OK\r\n"
                              "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"));
  EXPECT_THAT(page, HasSubstr("\nbrindvel_build_info{version=\"1.0.0.0\"} 1\n"));
  EXPECT_THAT(page, HasSubstr("\n# TYPE brindvel_system_uptime_seconds gauge\n"));
  EXPECT_THAT(page, HasSubstr("\nbrindvel_cpu_load_ratio{minutes=\"60\"} 0\n"));
  EXPECT_THAT(page, HasSubstr("\nbrindvel_drive_free_bytes{drive=\"C:\"} 25\n"));
  EXPECT_THAT(page,
              HasSubstr("\nbrindvel_munin_field_value{plugin=\"memory\",field=\"free\"} 2048\n"));
  // A Munin command is counted by its command word.
  LoopbackClient munin(service->MuninPort());
  // Takes the greeting off the stream, so that the next read holds the fetch reply alone.
  munin.ReceiveUntil("\r\n");
  munin.Send("fetch df\n");
  EXPECT_EQ(munin.ReceiveUntil(".\n"), "disk_c.value 75.00\n.\n");
  EXPECT_THAT(Scrape("GET"),
              HasSubstr("\nbrindvel_requests_total{protocol=\"munin\",request=\"fetch\"} 1\n"));
  const std::string head = Scrape("HEAD");
  EXPECT_THAT(head, HasSubstr("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(head, ::testing::EndsWith("\r\n\r\n"));
  // The earlier scrape is counted, with its connection.
  const std::string later = Scrape("GET");
  // The page counts the connection it is served on, but not yet its own request. Two GETs and one
  // HEAD came before, so it shows 3 requests and 4 connections. Another scrape added above changes
  // both numbers.
  EXPECT_THAT(later,
              HasSubstr("\nbrindvel_requests_total{protocol=\"http\",request=\"/metrics\"} 3\n"));
  EXPECT_THAT(later, HasSubstr("\nbrindvel_connections_accepted_total{protocol=\"http\",port=\"" +
                               std::to_string(port) + "\"} 4\n"));
  // The first tick, a second after the start, publishes the sampled values to the scrape.
  bool ticked = false;
  // Scrapes up to 50 times, 100 ms apart, instead of trusting one fixed sleep. These scrapes raise
  // the HTTP counts, so the exact counts are checked before this loop.
  for (int attempt = 0; attempt < 50 && !ticked; ++attempt) {
    ticked = Scrape("GET").find("\nbrindvel_system_uptime_seconds 86400\n") != std::string::npos;
    if (!ticked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(ticked);
  // The scrapes' counter query stays open between scrapes, and closes at the stop, as the
  // sampler's does.
  const int open = fake.counters.OpenQueries();
  bool stopped = false;
  service->ServiceStop(stopped);
  started = false;
  EXPECT_EQ(fake.counters.OpenQueries(), open - 2);
}

// The expected counts follow from who connects. A refused stranger is not among the accepted, so
// the numbered port has 1, its idle client. Munin has 2, the idle client and the one that quits.
// HTTP also has 2, the idle client and the final scrape, which is still open while its page is
// written and so gives 1 open.
TEST_F(ServiceMetricsPort, EveryPortAppliesTheConnectionRulesAndCountsThem) {
  spare.close();
  fake.registry.SetDword(kSettingsKey, "MetricsPort", port);
  fake.registry.SetDword(kSettingsKey, "IdleTimeout", 1);
  fake.registry.SetString(kSettingsKey, "AllowedHosts", "127.0.0.1");
  StartWithLoop();
  // The request port opens on the first tick, a second after the start.
  for (int attempt = 0; attempt < 50 && service->RequestPort() == 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Each port: a stranger refused, a client that stays idle; on the Munin port one that quits, on
  // the metrics port the scrape that reads the counts.
  const struct {
    std::string protocol;
    std::uint16_t port;
    int accepted;
    int open;
  } ports[] = {{"numbered", service->RequestPort(), 1, 0},
               {"munin", service->MuninPort(), 2, 0},
               {"http", service->MetricsPort(), 2, 1}};
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (const auto& each : ports) {
    LoopbackClient stranger(each.port, false, "127.0.0.2");
    stranger.Send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(stranger.ReceiveSome(), "") << each.protocol;
    // Kept in the vector so that the client side stays open; a client destroyed here would hang up
    // itself instead of being timed out.
    idle.push_back(std::make_unique<LoopbackClient>(each.port));
  }
  {
    // The agent ends its side at once, and closes when the client has closed its own.
    LoopbackClient quitting(service->MuninPort());
    quitting.ReceiveUntil("\r\n");
    quitting.Send("quit\n");
    EXPECT_TRUE(quitting.SeesClose());
  }
  for (const auto& client : idle) EXPECT_TRUE(client->SeesClose());
  // The quitting client has closed its socket by now, but the service notices on its own thread.
  // Scraping before the count falls to 0 could show a Munin connection still open.
  EXPECT_TRUE(PollUntil(2s, [&] { return service->MuninConnections().open.load() == 0; }));

  const std::string page = Scrape("GET");
  for (const auto& each : ports) {
    const std::string labels =
        "{protocol=\"" + each.protocol + "\",port=\"" + std::to_string(each.port) + "\"} ";
    EXPECT_THAT(page, HasSubstr("\nbrindvel_connections_accepted_total" + labels +
                                std::to_string(each.accepted) + "\n"));
    // One stranger and one idle client per port make both counts 1; the client that quits must not
    // count as timed out.
    for (const char* family : {"refused_total", "timed_out_total"}) {
      EXPECT_THAT(page,
                  HasSubstr("\nbrindvel_connections_" + std::string(family) + labels + "1\n"));
    }
    EXPECT_THAT(
        page, HasSubstr("\nbrindvel_connections_open" + labels + std::to_string(each.open) + "\n"));
  }
  EXPECT_THAT(page,
              HasSubstr("\nbrindvel_requests_total{protocol=\"munin\",request=\"quit\"} 1\n"));
}

TEST_F(ServiceMetricsPort, SpeaksHttpsWithTheCertificatesOfTheSettingsAndCountsFailedHandshakes) {
  spare.close();
  const std::string& certificates = TestCertificates();
  fake.registry.SetDword(kSettingsKey, "MetricsPort", port);
  fake.registry.SetString(kSettingsKey, "MetricsTls", "verify");
  fake.registry.SetString(kSettingsKey, "TlsCertificate", certificates + "node.pem");
  fake.registry.SetString(kSettingsKey, "TlsPrivateKey", certificates + "node.key");
  fake.registry.SetString(kSettingsKey, "TlsCaCertificate", certificates + "ca.pem");
  StartWithLoop();
  // Waiting for the close puts this failure before the scrape, whose page must show exactly 1. The
  // client that follows presents a certificate, as the verify mode demands.
  LoopbackClient plaintext(port);
  plaintext.Send("GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_TRUE(plaintext.SeesClose());

  TlsLoopbackClient client(port, "client");
  ASSERT_FALSE(client.Handshake());
  client.Send("GET /metrics HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  // No reply reaches this length, so the read goes on until the service closes the connection.
  const std::string page = client.ReceiveBytes(std::string::npos);
  EXPECT_THAT(page, HasSubstr("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(page, HasSubstr("\nbrindvel_tls_handshake_failures_total{protocol=\"http\",port=\"" +
                              std::to_string(port) + "\"} 1\n"));
  const std::string warning = "Brindvel Warning: TLS handshake with 127.0.0.1 on port " +
                              std::to_string(port) + " failed: http request";
  EXPECT_THAT(fake.eventSource.Texts(), ::testing::Contains(::testing::StartsWith(warning)));
}

// Leaves spare open, so the service cannot have the port. MetricsPort then gives 0, and the Munin
// port must still greet.
TEST_F(ServiceMetricsPort, APortInUseIsReportedAndTheOtherPortsServe) {
  fake.registry.SetDword(kSettingsKey, "MetricsPort", port);
  StartWithLoop();
  EXPECT_EQ(service->MetricsPort(), 0);
  bool reported = false;
  for (const auto& event : fake.eventSource.Events()) {
    // Compares only the start of the text, since the system's reason that follows differs between
    // hosts.
    reported = reported || event.text.rfind("Brindvel Error: metrics port " + std::to_string(port) +
                                                " cannot be opened: ",
                                            0) == 0;
  }
  EXPECT_TRUE(reported);
  LoopbackClient munin(service->MuninPort());
  EXPECT_EQ(munin.ReceiveUntil("\r\n"), "# munin node at WS01\r\n");
}

// The fixture has chosen a port, but it never reaches the registry here, so nothing is opened.
TEST_F(ServiceMetricsPort, NoPortWithoutTheSetting) {
  Start();
  EXPECT_EQ(service->MetricsPort(), 0);
}

}  // namespace
}  // namespace brindvel::testing
