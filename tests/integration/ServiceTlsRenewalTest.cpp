#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "CertificateFacts.h"
#include "MuninTlsClient.h"
#include "PollUntil.h"
#include "ServiceFixture.h"
#include "TempDirectory.h"
#include "TestCertificates.h"
#include "TlsLoopbackClient.h"
#include "net/ListeningSocket.h"

namespace brindvel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kReloaded = "Brindvel settings reloaded. DebugLevel: 0";
constexpr const char* kRefused = "Brindvel Error: settings not reloaded, the running ones stay: ";

// The service serving TLS on its Munin and metrics ports from certificate files of its own folder,
// which the tests renew or break in place as an administrator would.
class ServiceTlsRenewal : public ServiceFixture {
 protected:
  ServiceTlsRenewal() : ServiceFixture(Listeners::kOpen), spare(context) {
    OpenListenerOnAllAddresses(spare, 0);
    metricsPort = spare.local_endpoint().port();
    spare.close();
    fake.registry.SetString(kSettingsKey, kPathValue, "/munin");
    fake.volumes.drives['C'] = {drive::kFixed, "System", 25, 100, false};
    fake.files.AddFile("/munin/plugins/cpu.ini", "");
    Install("node");
    fake.registry.SetString(kSettingsKey, kTlsCertificateValue, certificate);
    fake.registry.SetString(kSettingsKey, kTlsPrivateKeyValue, key);
    fake.registry.SetString(kSettingsKey, kMuninTlsValue, "enabled");
    fake.registry.SetString(kSettingsKey, kMetricsTlsValue, "on");
    fake.registry.SetDword(kSettingsKey, kMetricsPortValue, metricsPort);
  }

  // Writes the test certificate and key of that name over the served files, in place.
  void Install(const std::string& name) {
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(TestCertificates() + name + ".pem", certificate, overwrite);
    std::filesystem::copy_file(TestCertificates() + name + ".key", key, overwrite);
  }

  static std::string Serial(const std::string& name) {
    return FileSerial(TestCertificates() + name + ".pem");
  }

  // The metric's line for the end of the test certificate of that name.
  static std::string ExpiryLine(const std::string& name) {
    return "\nbrindvel_tls_certificate_expiry_timestamp_seconds " +
           std::to_string(FileExpiry(TestCertificates() + name + ".pem")) + "\n";
  }

  std::unique_ptr<MuninTlsClient> MasterInTls() {
    auto master = std::make_unique<MuninTlsClient>(service->MuninPort());
    EXPECT_THAT(master->PlainLine(), HasSubstr("# munin node at"));
    master->SendPlain("STARTTLS\n");
    EXPECT_EQ(master->PlainLine(), "TLS OK\n");
    EXPECT_TRUE(master->Handshake(TestCertificates() + "ca.pem"));
    return master;
  }

  std::unique_ptr<TlsLoopbackClient> ScraperInTls() {
    auto scraper = std::make_unique<TlsLoopbackClient>(metricsPort);
    EXPECT_FALSE(scraper->Handshake());
    return scraper;
  }

  static std::string Scrape(TlsLoopbackClient& scraper) {
    scraper.Send("GET /metrics HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    return scraper.ReceiveBytes(std::string::npos);
  }

  // Asks for a reload and waits for the count of events that begin with the text to reach count.
  bool ReloadUntil(const std::string& text, int count) {
    service->ServiceParamChange();
    return PollUntil(10s, [&] { return EventsStartingWith(text) >= count; });
  }

  int EventsStartingWith(const std::string& text) {
    int found = 0;
    for (const std::string& event : fake.eventSource.Texts()) found += event.rfind(text, 0) == 0;
    return found;
  }

  asio::io_context context;
  asio::ip::tcp::acceptor spare;
  std::uint16_t metricsPort = 0;
  TempDirectory folder;
  const std::string certificate = folder / "node.pem";
  const std::string key = folder / "node.key";
};

// A certificate renewed in place and a reload: new handshakes on both ports get the new one, the
// connections in TLS before go on with theirs, and the reload event and the expiry metric name it.
TEST_F(ServiceTlsRenewal, ARenewedCertificateServesNewHandshakesAndOpenConnectionsGoOn) {
  StartWithLoop();
  const auto masterBefore = MasterInTls();
  const auto scraperBefore = ScraperInTls();
  EXPECT_EQ(masterBefore->PeerSerial(), Serial("node"));
  EXPECT_EQ(scraperBefore->PeerSerial(), Serial("node"));

  Install("ending");
  ASSERT_TRUE(ReloadUntil(kReloaded, 1));
  EXPECT_THAT(fake.eventSource.Texts(),
              ::testing::Contains(
                  std::string(kReloaded) + ". TLS certificate served: CN=localhost, serial " +
                  Serial("ending") + ", ends " + FileEndText(TestCertificates() + "ending.pem")));

  // The new certificate ends within 14 days: the reload says so, as a start would.
  EXPECT_EQ(
      EventsStartingWith("Brindvel Warning: The TLS certificate " + certificate + " ends in "), 1);
  EXPECT_EQ(MasterInTls()->PeerSerial(), Serial("ending"));
  const auto scraperAfter = ScraperInTls();
  EXPECT_EQ(scraperAfter->PeerSerial(), Serial("ending"));
  const std::string expiry = ExpiryLine("ending");
  EXPECT_THAT(Scrape(*scraperAfter), HasSubstr(expiry));

  ASSERT_TRUE(masterBefore->SendTls("list\n"));
  EXPECT_EQ(masterBefore->Record(), "cpu\n");
  EXPECT_THAT(Scrape(*scraperBefore), HasSubstr(expiry));
}

// Each way a renewal can go wrong leaves the certificate served before in use, with an error event
// naming the file and the reason; the next good reload serves the new one.
TEST_F(ServiceTlsRenewal, ABrokenNewFileLeavesTheOldCertificateServed) {
  StartWithLoop();
  struct Case {
    const char* what;
    std::function<void()> breakFiles;
    std::string reason;
  };
  const Case cases[] = {
      {"a certificate file that does not parse",
       [&] { std::ofstream(certificate) << "-----BEGIN CERTIFICATE-----\nnot base64\n"; },
       "TlsCertificate '" + certificate + "' cannot be used: "},
      {"a new certificate whose key is not written yet",
       [&] {
         std::filesystem::copy_file(TestCertificates() + "ending.pem", certificate,
                                    std::filesystem::copy_options::overwrite_existing);
       },
       "TlsPrivateKey '" + key + "' holds a key that does not match the certificate"},
      {"a key file deleted", [&] { std::filesystem::remove(key); },
       "TlsPrivateKey '" + key + "' cannot be used: "},
      {"a FIFO in place of the certificate",
       [&] {
         std::filesystem::remove(certificate);
         ASSERT_EQ(mkfifo(certificate.c_str(), 0600), 0);
       },
       "TlsCertificate '" + certificate + "' is not a regular file"},
  };
  int refusals = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(certificate);
    Install("node");
    c.breakFiles();
    ASSERT_TRUE(ReloadUntil(kRefused, ++refusals));
    EXPECT_EQ(EventsStartingWith(kRefused + c.reason), 1);
    EXPECT_EQ(MasterInTls()->PeerSerial(), Serial("node"));
  }
  EXPECT_EQ(EventsStartingWith(kReloaded), 0);
  EXPECT_EQ(ScraperInTls()->PeerSerial(), Serial("node"));
  EXPECT_THAT(Scrape(*ScraperInTls()), HasSubstr(ExpiryLine("node")));
  std::filesystem::remove(certificate);
  Install("ending");
  ASSERT_TRUE(ReloadUntil(kReloaded, 1));
  EXPECT_EQ(MasterInTls()->PeerSerial(), Serial("ending"));
}

}  // namespace
}  // namespace brindvel::testing
