/*
 * Runs the service module over fake platform parts but with real sockets, to check when its Munin
 * and request ports open and close, whom they let in and which addresses they bind. Starting opens
 * the Munin port alone; the request port waits for the first timer tick, which the tests bring
 * about by calling CPUTimer1Timer themselves instead of waiting for it. What the service did is
 * then read back from the fakes, as events, supervisor messages and end-of-service calls. Some
 * tests build their own TBrindvel, to give it a registry or an address list of their own.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <optional>
#include <thread>

#include "LoopbackClient.h"
#include "ServiceFixture.h"

namespace brindvel::testing {
namespace {

constexpr const char* kResponding = "Brindvel is now responding to queries.";

// Which ports the service opens when, on ephemeral ports.
class ServicePorts : public ServiceFixture {
 protected:
  ServicePorts() : ServiceFixture(Listeners::kOpen) {}
};

// A port number of 0 means not open. The open ones are ephemeral, so the tests can only compare
// with 0 and not with a known number.
TEST_F(ServicePorts, StartOpensOnlyMuninAndStopClosesIt) {
  Start();
  EXPECT_NE(service->MuninPort(), 0);
  EXPECT_FALSE(service->RequestPort() != 0);
  bool stopped = false;
  service->ServiceStop(stopped);
  started = false;
  EXPECT_TRUE(stopped);
  EXPECT_EQ(service->MuninPort(), 0);
}

// A registry that tells whether the Munin port was already open while the settings were read.
class WatchedRegistry : public fakes::FakeRegistry {
 public:
  std::optional<RegistryValue> ReadValue(const std::string& key, const std::string& name) override {
    // The pointer is null until the test sets it, so reads made while the module is being built
    // are not counted.
    if (service != nullptr && service->MuninPort() != 0) ++readsWhilePortOpen;
    return FakeRegistry::ReadValue(key, name);
  }
  const TBrindvel* service = nullptr;
  int readsWhilePortOpen = 0;
};

// A client that connects during the start meets the connection rules: the Munin port opens only
// after every setting, AllowedHosts included, has been read.
TEST_F(ServicePorts, NoPortOpensBeforeTheSettingsAreRead) {
  WatchedRegistry registry;
  registry.SetDword(kSettingsKey, kPortValue, 0);
  // An address reserved for documentation, so the loopback client below is not on the list.
  registry.SetString(kSettingsKey, "AllowedHosts", "192.0.2.1");
  Platform watched{fake.counters,    fake.services,    fake.processes,  fake.volumes,
                   fake.files,       fake.clock,       fake.systemInfo, registry,
                   fake.eventSource, fake.serviceHost, fake.supervisor, fake.ownProcess};
  TBrindvel module(watched, 0, Listeners::kOpen);
  // The module is built over the registry, so the registry can be pointed at it only now. It has
  // to happen before ServiceStart, or no read would be counted.
  registry.service = &module;
  bool ok = false;
  module.ServiceStart(ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(module.MuninPort(), 0);
  EXPECT_EQ(registry.readsWhilePortOpen, 0);
  // Only EXPECT may follow until the join: an ASSERT would leave the test with the thread still
  // joinable, and destroying it then ends the whole program.
  std::thread mainThread([&] { module.RunMessageLoop(); });
  LoopbackClient stranger(module.MuninPort());
  EXPECT_EQ(stranger.ReceiveSome(), "");
  EXPECT_TRUE(stranger.SeesClose());
  module.ServiceStop(ok);
  // The join waits for RunMessageLoop to return, so the loop is told to quit first.
  module.QuitMessageLoop();
  mainThread.join();
}

TEST_F(ServicePorts, FirstTickOpensTheQueryThenTheRequestPortAndSlowsTo5Seconds) {
  Start();
  EXPECT_FALSE(service->RequestPort() != 0);
  service->CPUTimer1Timer();
  EXPECT_TRUE(service->RequestPort() != 0);
  EXPECT_NE(service->RequestPort(), 0);
  EXPECT_EQ(service->TimerInterval(), 5000u);
  EXPECT_EQ(fake.eventSource.Count(kResponding), 1);
  service->CPUTimer1Timer();
  EXPECT_EQ(fake.eventSource.Count(kResponding), 1);
  // One collect for each of the two ticks; the start itself makes none.
  EXPECT_EQ(fake.counters.Collects(), 2);
}

TEST_F(ServicePorts, TheManagerHearsReadyOnceEveryPortIsOpenAndStoppingAtTheStop) {
  Start();
  EXPECT_EQ(fake.supervisor.Messages(), std::vector<std::string>{});
  service->CPUTimer1Timer();
  // A second tick with both ports already open must not repeat the ready message: the list below
  // has exactly one entry.
  service->CPUTimer1Timer();
  EXPECT_EQ(fake.supervisor.Messages(),
            std::vector<std::string>{"READY=1\nSTATUS=Answering requests on port " +
                                     std::to_string(service->RequestPort()) + ", Munin on port " +
                                     std::to_string(service->MuninPort())});
  bool stopped = false;
  service->ServiceStop(stopped);
  started = false;
  EXPECT_EQ(fake.supervisor.Messages().back(), "STOPPING=1");
}

TEST_F(ServicePorts, AnUnopenableRequestPortEndsTheService) {
  // Asking for port 0 gets a free port, and the acceptor listens on it to the end of the test, so
  // the service, told to use the same number, cannot have it.
  asio::io_context context;
  const asio::ip::tcp::acceptor taken(context, {asio::ip::address_v4::any(), 0});
  const std::uint16_t port = taken.local_endpoint().port();
  fake.registry.SetDword(kSettingsKey, kPortValue, port);
  StartServing();
  EXPECT_EQ(fake.serviceHost.endServiceCalls, 1);
  EXPECT_FALSE(service->TimerEnabled());
  EXPECT_EQ(service->MuninPort(), 0);
  EXPECT_EQ(fake.eventSource.Events().back().type, eventtype::kError);
  EXPECT_TRUE(fake.eventSource.Texts().back().starts_with("cannot listen on port " +
                                                          std::to_string(port) + " of address "))
      << fake.eventSource.Texts().back();
  EXPECT_EQ(fake.eventSource.Count(kResponding), 0);
  // The manager shows why the service ended, and never heard it was ready.
  EXPECT_EQ(fake.supervisor.Messages(),
            std::vector<std::string>{"STATUS=" + fake.eventSource.Texts().back()});
}

// The client connects in its constructor; an exception from there is read as a port that cannot be
// reached.
bool Reaches(std::uint16_t port, bool ipv6) {
  try {
    LoopbackClient client(port, ipv6);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(ServiceListenAddress, BindsOnlyTheNamedAddressesOnTheMuninAndRequestPorts) {
  if (!HostHasIpv6Loopback()) GTEST_SKIP() << "no ::1 on this host";
  struct Case {
    const char* listenAddress;
    bool ipv4;
    bool ipv6;
  };
  const Case cases[] = {
      {"127.0.0.1", true, false},
      {"::1", false, true},
      {"::1,127.0.0.1", true, true},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    fake.registry.SetDword(kSettingsKey, kPortValue, 0);
    fake.registry.SetString(kSettingsKey, "ListenAddress", c.listenAddress);
    TBrindvel service(fake.platform, 0, Listeners::kOpen);
    bool ok = false;
    service.ServiceStart(ok);
    ASSERT_TRUE(ok) << c.listenAddress;
    service.CPUTimer1Timer();
    for (const std::uint16_t port : {service.MuninPort(), service.RequestPort()}) {
      EXPECT_EQ(Reaches(port, false), c.ipv4) << c.listenAddress << " port " << port;
      EXPECT_EQ(Reaches(port, true), c.ipv6) << c.listenAddress << " port " << port;
    }
    bool stopped = false;
    service.ServiceStop(stopped);
  }
}

TEST(ServiceListenAddress, AnEntryThatIsNotAnAddressFailsTheStartNamingIt) {
  fakes::FakePlatform fake;
  fake.registry.SetDword(kSettingsKey, kPortValue, 0);
  fake.registry.SetString(kSettingsKey, "ListenAddress", "127.0.0.1 localhost");
  TBrindvel service(fake.platform, 0, Listeners::kOpen);
  // Set to true so that the false expected below can only come from ServiceStart.
  bool ok = true;
  service.ServiceStart(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(fake.eventSource.Texts().back(),
            "Brindvel Error: Service 1.0.0.0 start failed: ListenAddress entry \"localhost\" is "
            "not an address");
}

}  // namespace
}  // namespace brindvel::testing
