#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakePlatform.h"
#include "LoopbackClient.h"
#include "lib/SettingNames.h"
#include "service/Brindvel.h"

namespace brindvel {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackClient;

constexpr const char* kResponding = "Brindvel is now responding to queries.";

// The service module started over the fakes, its message loop running on a thread of its own as
// the main thread runs it; both ports are ephemeral.
class ServiceRequestPortTest : public ::testing::Test {
 protected:
  ServiceRequestPortTest() {
    fake.registry.SetDword(kSettingsKey, kPortValue, 0);
    fake.registry.SetString(kSettingsKey, kPasswordValue, "pw");
    bool started = false;
    service.ServiceStart(started);
    EXPECT_TRUE(started);
    mainThread = std::thread([this] { service.RunMessageLoop(); });
  }

  ~ServiceRequestPortTest() override {
    bool stopped = false;
    service.ServiceStop(stopped);
    EXPECT_TRUE(stopped);
    service.QuitMessageLoop();
    mainThread.join();
  }

  // The first tick opens the request port and says so; waiting for that event is what makes the
  // port visible to this thread.
  bool WaitUntilResponding() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fake.eventSource.Count(kResponding) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  fakes::FakePlatform fake;
  TBrindvel service{fake.platform, 0};
  std::thread mainThread;
};

TEST_F(ServiceRequestPortTest, FirstTickOpensTheRequestPortWhichAnswersRequests) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntilResponding());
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
  ASSERT_TRUE(WaitUntilResponding());
  bool stopped = false;
  service.ServiceStop(stopped);
  LoopbackClient checker(service.RequestPort());
  checker.Send("pw&1");
  EXPECT_EQ(checker.ReceiveSome(), "1.0.0.0");
}

}  // namespace
}  // namespace brindvel
