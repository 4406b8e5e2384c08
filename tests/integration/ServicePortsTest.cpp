#include <gtest/gtest.h>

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

TEST_F(ServicePorts, StartOpensOnlyMuninAndStopClosesIt) {
  Start();
  EXPECT_NE(service->MuninPort(), 0);
  EXPECT_FALSE(service->RequestPortOpen());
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
  registry.SetString(kSettingsKey, "AllowedHosts", "192.0.2.1");
  Platform watched{fake.counters,    fake.services,   fake.processes,  fake.volumes,
                   fake.files,       fake.clock,      fake.systemInfo, registry,
                   fake.eventSource, fake.serviceHost};
  TBrindvel module(watched, 0, Listeners::kOpen);
  registry.service = &module;
  bool ok = false;
  module.ServiceStart(ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(module.MuninPort(), 0);
  EXPECT_EQ(registry.readsWhilePortOpen, 0);
  std::thread mainThread([&] { module.RunMessageLoop(); });
  LoopbackClient stranger(module.MuninPort());
  EXPECT_EQ(stranger.ReceiveSome(), "");
  EXPECT_TRUE(stranger.SeesClose());
  module.ServiceStop(ok);
  module.QuitMessageLoop();
  mainThread.join();
}

TEST_F(ServicePorts, FirstTickOpensTheQueryThenTheRequestPortAndSlowsTo5Seconds) {
  Start();
  EXPECT_FALSE(service->RequestPortOpen());
  service->CPUTimer1Timer();
  EXPECT_TRUE(service->RequestPortOpen());
  EXPECT_NE(service->RequestPort(), 0);
  EXPECT_EQ(service->TimerInterval(), 5000u);
  EXPECT_EQ(fake.eventSource.Count(kResponding), 1);
  service->CPUTimer1Timer();
  EXPECT_EQ(fake.eventSource.Count(kResponding), 1);
  EXPECT_EQ(fake.counters.Collects(), 2);
}

TEST_F(ServicePorts, AnUnopenableRequestPortEndsTheService) {
  fake.registry.SetDword(kSettingsKey, kPortValue, 70000);
  StartServing();
  EXPECT_EQ(fake.serviceHost.endServiceCalls, 1);
  EXPECT_FALSE(service->TimerEnabled());
  EXPECT_EQ(service->MuninPort(), 0);
  EXPECT_EQ(fake.eventSource.Events().back().type, eventtype::kError);
  EXPECT_EQ(fake.eventSource.Count(kResponding), 0);
}

}  // namespace
}  // namespace brindvel::testing
