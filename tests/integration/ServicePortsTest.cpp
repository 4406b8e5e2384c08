#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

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

TEST_F(ServicePorts, TheManagerHearsReadyOnceEveryPortIsOpenAndStoppingAtTheStop) {
  Start();
  EXPECT_EQ(fake.supervisor.Messages(), std::vector<std::string>{});
  service->CPUTimer1Timer();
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

}  // namespace
}  // namespace brindvel::testing
