#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "PollUntil.h"
#include "ServiceFixture.h"

namespace brindvel::testing {
namespace {

using namespace std::chrono_literals;

// This process's resident memory, and its peak since the last ResetPeakResident, in bytes.
double ResidentBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string name; status >> name;) {
    double kilobytes = 0;
    if (name == field && status >> kilobytes) return kilobytes * 1024;
  }
  return 0;
}

// The address sanitizer keeps freed memory in quarantine, and the thread sanitizer adds shadow
// memory for every byte the program has touched, so the figure means nothing under either.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

class ServiceOutputBudget : public ServiceFixture {
 protected:
  ServiceOutputBudget() : ServiceFixture(Listeners::kOpen) {}
};

// Clients that ask for a config of a mebibyte each and never read it, and others that ask for a
// file of 100 MB in one line with no cap on plug-in files: the agent holds no more than its output
// budget for them all, the parts of the replies being read on workers included (the connections
// holding the most are closed, if the system's socket buffers have not taken it all), and the
// request port answers meanwhile.
TEST_F(ServiceOutputBudget, ClientsThatNeverReadHoldNoMoreThanTheOutputBudget) {
  constexpr double kBudget = 32 * 1024 * 1024;
  constexpr int kClients = 256;
  constexpr int kHugeClients = 10;
  std::string contents;
  while (contents.size() < 1024 * 1024) contents += "field.label " + std::string(50, 'x') + "\n";
  fake.registry.SetString(kSettingsKey, kPathValue, "/munin");
  fake.registry.SetDword(kSettingsKey, kMaxPluginFileBytesValue, 0);
  fake.registry.SetDword(kSettingsKey, kMaxOutputBytesValue, static_cast<std::uint32_t>(kBudget));
  fake.registry.SetDword(kSettingsKey, kMaxConnectionsValue, kClients + kHugeClients + 16);
  fake.files.AddFile("/munin/etc/big.cfg", contents);
  fake.files.AddFile("/munin/etc/huge.cfg", "graph_title " + std::string(100'000'000, 'x'));
  Start();
  // The Munin port only: the request port opens at the first tick, here by hand.
  service->CPUTimer1Timer();
  loop = std::thread([this] { service->RunMessageLoop(); });
  {
    LoopbackClient warm(service->MuninPort());
    warm.Send("config big\n");
    warm.ReceiveUntil("\n.\n");
  }
  const double before = ResidentBytes("VmRSS:");
  ResetPeakResident();
  std::vector<std::unique_ptr<LoopbackClient>> stalled;
  for (int i = 0; i < kClients; ++i) {
    stalled.push_back(std::make_unique<LoopbackClient>(service->MuninPort()));
    stalled.back()->Send("config big\n");
  }
  for (int i = 0; i < kHugeClients; ++i) {
    stalled.push_back(std::make_unique<LoopbackClient>(service->MuninPort()));
    stalled.back()->Send("config huge\n");
  }
  LoopbackClient checker(service->RequestPort());
  for (int i = 0; i < 10; ++i) {
    checker.Send("pw&1");
    EXPECT_EQ(checker.ReceiveSome(), "1.0.0.0");
    std::this_thread::sleep_for(100ms);
  }
  // Every config has been made and handed over by now.
  std::this_thread::sleep_for(2s);
  const double peak = ResidentBytes("VmHWM:");
  RecordProperty("PeakAboveIdleBytes", std::to_string(peak - before));
  if (kResidentMemoryTells) {
    EXPECT_LT(peak - before, kBudget + 32e6) << "before " << before << ", peak " << peak;
  }
}

}  // namespace
}  // namespace brindvel::testing
