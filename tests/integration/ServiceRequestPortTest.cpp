#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakePlatform.h"
#include "LoopbackClient.h"
#include "PollUntil.h"
#include "TestCertificates.h"
#include "TlsLoopbackClient.h"
#include "lib/SettingNames.h"
#include "service/Brindvel.h"

namespace brindvel {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackClient;
using testing::PollUntil;

constexpr const char* kResponding = "Brindvel is now responding to queries.";

// The service module started over the fakes, its message loop running on a thread of its own as
// the main thread runs it; both ports are ephemeral.
class ServiceRequestPortTest : public ::testing::Test {
 protected:
  ServiceRequestPortTest() {
    fake.registry.SetDword(kSettingsKey, kPortValue, 0);
    fake.registry.SetString(kSettingsKey, kPasswordValue, "pw");
  }

  ~ServiceRequestPortTest() override {
    if (!mainThread.joinable()) return;
    bool stopped = false;
    service.ServiceStop(stopped);
    EXPECT_TRUE(stopped);
    service.QuitMessageLoop();
    mainThread.join();
  }

  // Starts with the settings as they are now, and waits for the request port.
  void Start() {
    bool started = false;
    service.ServiceStart(started);
    ASSERT_TRUE(started);
    mainThread = std::thread([this] { service.RunMessageLoop(); });
    ASSERT_TRUE(WaitUntilResponding());
  }

  // The first tick opens the request port and says so; waiting for that event is what makes the
  // port visible to this thread.
  bool WaitUntilResponding() {
    return PollUntil(10s, [&] { return fake.eventSource.Count(kResponding) > 0; });
  }

  fakes::FakePlatform fake;
  TBrindvel service{fake.platform, 0};
  std::thread mainThread;
};

TEST_F(ServiceRequestPortTest, FirstTickOpensTheRequestPortWhichAnswersRequests) {
  const auto started = std::chrono::steady_clock::now();
  Start();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
  ASSERT_NE(service.RequestPort(), 0);

  LoopbackClient checker(service.RequestPort());
  const struct {
    const char* request;
    const char* reply;
  } cases[] = {{"pw&1", "1.0.0.0"},
               {"Pw&1", "ERROR:Wrong password"},
               {"pw&1\r\n", "ERROR: Unknown request number"},
               // Request 3 and request 1 arriving together: field 1 is "3pw".
               {"pw&3pw&1", "ERROR: Unknown request number"},
               {"pw&7", "0&0"}};
  for (const auto& c : cases) {
    checker.Send(c.request);
    EXPECT_EQ(checker.ReceiveSome(), c.reply) << c.request;
  }
}

TEST_F(ServiceRequestPortTest, StopLeavesTheRequestPortAnswering) {
  Start();
  bool stopped = false;
  service.ServiceStop(stopped);
  LoopbackClient checker(service.RequestPort());
  checker.Send("pw&1");
  EXPECT_EQ(checker.ReceiveSome(), "1.0.0.0");
}

TEST_F(ServiceRequestPortTest, AllowedHostsGuardsBothPorts) {
  fake.registry.SetString(kSettingsKey, "AllowedHosts", "10.0.0.0/8, fd00::/8");
  Start();
  for (const std::uint16_t port : {service.RequestPort(), service.MuninPort()}) {
    LoopbackClient stranger(port);
    stranger.Send("pw&1\n");
    // Closed without a byte: not even the Munin greeting.
    EXPECT_EQ(stranger.ReceiveSome(), "") << port;
    EXPECT_TRUE(stranger.SeesClose()) << port;
    EXPECT_EQ(fake.eventSource.Count("Brindvel Warning: refused a connection to port " +
                                     std::to_string(port) +
                                     " from 127.0.0.1, which AllowedHosts does not list"),
              1);
  }
}

TEST_F(ServiceRequestPortTest, AllowedPeersAreServedOnBothPorts) {
  fake.registry.SetString(kSettingsKey, "AllowedHosts", "::1 127.0.0.0/8");
  Start();
  LoopbackClient checker(service.RequestPort());
  checker.Send("pw&1");
  EXPECT_EQ(checker.ReceiveSome(), "1.0.0.0");
  LoopbackClient master(service.MuninPort());
  EXPECT_EQ(master.ReceiveUntil("\r\n"), "# munin node at WS01\r\n");
}

TEST_F(ServiceRequestPortTest, AReloadTakesTheNewPasswordAndAllowListAndABadOneChangesNothing) {
  fake.registry.SetString(kSettingsKey, "AllowedHosts", "127.0.0.1 127.0.0.2");
  Start();
  LoopbackClient stays(service.MuninPort());
  LoopbackClient dropped(service.MuninPort(), false, "127.0.0.2");
  for (LoopbackClient* master : {&stays, &dropped})
    ASSERT_EQ(master->ReceiveUntil("\r\n"), "# munin node at WS01\r\n");

  fake.registry.SetString(kSettingsKey, kPasswordValue, "new");
  fake.registry.SetString(kSettingsKey, "AllowedHosts", "127.0.0.1");
  service.ServiceParamChange();
  ASSERT_TRUE(PollUntil(10s, [&] {
    return fake.eventSource.Count("Brindvel settings reloaded. DebugLevel: 0") == 1;
  }));
  EXPECT_TRUE(dropped.SeesClose());
  stays.Send("cap\n");
  EXPECT_EQ(stays.ReceiveUntil("\n"), "cap\n");
  LoopbackClient checker(service.RequestPort());
  checker.Send("new&1");
  EXPECT_EQ(checker.ReceiveSome(), "1.0.0.0");

  // Settings that would fail a start are refused whole, with the reason.
  fake.registry.SetString(kSettingsKey, kPasswordValue, "other");
  fake.registry.SetString(kSettingsKey, "AllowedHosts", "127.0.0.1 nonsense");
  fake.registry.SetDword(kSettingsKey, kPortValue, 1);
  service.ServiceParamChange();
  ASSERT_TRUE(PollUntil(10s, [&] {
    return fake.eventSource.Count(
               "Brindvel Error: settings not reloaded, the running ones stay: AllowedHosts entry "
               "\"nonsense\" is not an address or an address range") == 1;
  }));
  LoopbackClient again(service.RequestPort());
  again.Send("new&1");
  EXPECT_EQ(again.ReceiveSome(), "1.0.0.0");

  // A new port is taken at the next start, and the reload says so.
  fake.registry.SetString(kSettingsKey, "AllowedHosts", "127.0.0.1");
  service.ServiceParamChange();
  ASSERT_TRUE(PollUntil(10s, [&] {
    return fake.eventSource.Count(
               "Brindvel settings reloaded. DebugLevel: 0. Changed at the next start: port") == 1;
  }));
  LoopbackClient samePort(service.RequestPort());
  samePort.Send("other&1");
  EXPECT_EQ(samePort.ReceiveSome(), "1.0.0.0");

  // So are the TLS modes: the ports speak as they did at the start. The files named apply at once.
  fake.registry.SetString(kSettingsKey, kMuninTlsValue, "auto");
  fake.registry.SetString(kSettingsKey, kTlsCaCertificateValue, "/nowhere/ca.pem");
  service.ServiceParamChange();
  ASSERT_TRUE(PollUntil(10s, [&] {
    return fake.eventSource.Count(
               "Brindvel settings reloaded. DebugLevel: 0. Changed at the next start: port "
               "MuninTls") == 1;
  }));
  // RequestTls too, with files that a start could use: the request port stays in plaintext.
  const std::string& certificates = testing::TestCertificates();
  fake.registry.SetString(kSettingsKey, kTlsCertificateValue, certificates + "node.pem");
  fake.registry.SetString(kSettingsKey, kTlsPrivateKeyValue, certificates + "node.key");
  fake.registry.SetString(kSettingsKey, kTlsCaCertificateValue, certificates + "ca.pem");
  fake.registry.SetString(kSettingsKey, kRequestTlsValue, "on");
  service.ServiceParamChange();
  ASSERT_TRUE(PollUntil(10s, [&] {
    return fake.eventSource.Count(
               "Brindvel settings reloaded. DebugLevel: 0. Changed at the next start: port "
               "MuninTls RequestTls") == 1;
  }));
  LoopbackClient stillPlain(service.RequestPort());
  stillPlain.Send("other&1");
  EXPECT_EQ(stillPlain.ReceiveSome(), "1.0.0.0");
}

TEST_F(ServiceRequestPortTest,
       ReloadsThatFindNoKeyKeepTheSettingsAndThoseAskedTogetherEndOnTheLast) {
  Start();
  fake.registry.DeleteKeyTree(kSettingsKey);
  service.ServiceParamChange();
  ASSERT_TRUE(PollUntil(10s, [&] {
    return fake.eventSource.Count(
               "Brindvel Error: settings not reloaded, the running ones stay: the registry has no "
               "key HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params") == 1;
  }));
  LoopbackClient checker(service.RequestPort());
  checker.Send("pw&1");
  EXPECT_EQ(checker.ReceiveSome(), "1.0.0.0");
  checker.Send("Plim&1");
  EXPECT_EQ(checker.ReceiveSome(), "ERROR:Wrong password");

  // Reloads asked for while one reads run once more after it: the last settings are taken.
  fake.registry.SetDword(kSettingsKey, kPortValue, 0);
  fake.registry.SetString(kSettingsKey, kPasswordValue, "new");
  for (int i = 0; i < 10; ++i) service.ServiceParamChange();
  ASSERT_TRUE(PollUntil(10s, [&] {
    checker.Send("new&1");
    return checker.ReceiveSome() == "1.0.0.0";
  }));
  const int reloads = fake.eventSource.Count("Brindvel settings reloaded. DebugLevel: 0");
  EXPECT_GE(reloads, 1);
  EXPECT_LE(reloads, 10);
}

TEST_F(ServiceRequestPortTest, MuninPortZeroOpensNoMuninPortAndTheRequestPortServes) {
  fake.registry.SetDword(kSettingsKey, kMuninPortValue, 0);
  Start();
  EXPECT_EQ(service.MuninPort(), 0);
  LoopbackClient checker(service.RequestPort());
  checker.Send("pw&1");
  EXPECT_EQ(checker.ReceiveSome(), "1.0.0.0");
}

TEST_F(ServiceRequestPortTest, IdleConnectionsCloseOnBothPortsAfterTheTimeOut) {
  fake.registry.SetDword(kSettingsKey, "IdleTimeout", 1);
  Start();
  LoopbackClient checker(service.RequestPort());
  LoopbackClient master(service.MuninPort());
  const auto opened = std::chrono::steady_clock::now();
  checker.Send("pw&1");
  EXPECT_EQ(checker.ReceiveSome(), "1.0.0.0");
  EXPECT_TRUE(checker.SeesClose());
  EXPECT_TRUE(master.SeesClose());
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 1s);
}

TEST_F(ServiceRequestPortTest, RequestsUpToTheCapAreServedAndLongerOnesGetTheCatchAllReply) {
  Start();
  LoopbackClient checker(service.RequestPort());
  checker.Send("pw&1&" + std::string(kMaxRequestBytes - 5, 'a'));
  // A request is what one read brings: on a busy machine the tail of this one may come in a second
  // read and be answered as a request of its own, after this reply.
  EXPECT_TRUE(checker.ReceiveSome().starts_with("1.0.0.0"));
  // The request server hands over the first kMaxRequestBytes bytes of a longer one (it closes the
  // connection after the reply); the password field is not echoed.
  const std::string head = "pw&" + std::string(kMaxRequestBytes - 3, '&');
  EXPECT_EQ(service.Requests().TooLong(head),
            "ERROR: Malformed request or internal error. Check EventLog:" + head.substr(3));
  EXPECT_EQ(service.Requests().TooLong("no separator"),
            "ERROR: Malformed request or internal error. Check EventLog:");
  EXPECT_EQ(fake.eventSource.Count("Request longer than 65536 bytes; its connection is closed"), 2);
}

TEST_F(ServiceRequestPortTest, RequestTlsVerifyServesCheckersOfTheCaAndRefusesPlaintext) {
  const std::string& certificates = testing::TestCertificates();
  fake.registry.SetString(kSettingsKey, kRequestTlsValue, "verify");
  fake.registry.SetString(kSettingsKey, kTlsCertificateValue, certificates + "node.pem");
  fake.registry.SetString(kSettingsKey, kTlsPrivateKeyValue, certificates + "node.key");
  fake.registry.SetString(kSettingsKey, kTlsCaCertificateValue, certificates + "ca.pem");
  Start();
  testing::TlsLoopbackClient checker(service.RequestPort(), "client");
  ASSERT_FALSE(checker.Handshake());
  checker.Send("pw&1");
  EXPECT_EQ(checker.ReceiveUntil("1.0.0.0"), "1.0.0.0");

  LoopbackClient plaintext(service.RequestPort(), false, "127.0.0.2");
  // A record header's worth of bytes at least: fewer wait for more until the idle time-out.
  plaintext.Send("pw&4&C");
  EXPECT_EQ(plaintext.ReceiveSome(), "");
  EXPECT_TRUE(plaintext.SeesClose());
  const std::string warning = "Brindvel Warning: TLS handshake with 127.0.0.2 on port " +
                              std::to_string(service.RequestPort()) + " failed: ";
  EXPECT_TRUE(PollUntil(2s, [&] {
    for (const std::string& text : fake.eventSource.Texts()) {
      if (text.rfind(warning, 0) == 0) return true;
    }
    return false;
  }));
}

}  // namespace
}  // namespace brindvel
