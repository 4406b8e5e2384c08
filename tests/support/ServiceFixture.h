#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "FakePlatform.h"
#include "lib/SettingNames.h"
#include "service/Brindvel.h"

namespace brindvel::testing {

inline constexpr const char* kCpuPath = "\\\\WS01\\Processor(_total)\\% Processor Time";
inline constexpr const char* kUptimePath = "\\\\WS01\\System\\System Up Time";
inline constexpr const char* kCommitLimitPath = "\\\\WS01\\Memory\\Commit Limit";
inline constexpr const char* kCommittedBytesPath = "\\\\WS01\\Memory\\Committed Bytes";

// A service module over the fakes, with settings that let it open its ports on ephemeral ports;
// it opens them only when asked to. Ticks are driven by calling CPUTimer1Timer; the message loop
// runs (on a thread of its own, as the main thread runs it) only when a test starts it, to serve
// the Munin and metrics ports.
class ServiceFixture : public ::testing::Test {
 protected:
  explicit ServiceFixture(Listeners opened = Listeners::kClosed) : listeners(opened) {
    fake.registry.SetDword(kSettingsKey, kPortValue, 0);
    fake.registry.SetString(kSettingsKey, kPasswordValue, "pw");
    // The peers of these tests, and no other: an open list is warned of at every start.
    fake.registry.SetString(kSettingsKey, kAllowedHostsValue, "127.0.0.0/8 ::1");
  }

  ~ServiceFixture() override {
    if (started) {
      bool stopped = true;
      service->ServiceStop(stopped);
    }
    if (loop.joinable()) {
      service->QuitMessageLoop();
      loop.join();
    }
  }

  // Starts the module; with open listeners its Munin server listens on an ephemeral port.
  void Start() {
    service = std::make_unique<TBrindvel>(fake.platform, 0, listeners);
    started = true;
    bool ok = true;
    service->ServiceStart(ok);
    ASSERT_TRUE(ok);
  }

  // Starts, and runs the message loop that serves the ports.
  void StartWithLoop() {
    Start();
    loop = std::thread([this] { service->RunMessageLoop(); });
  }

  // Starts, and runs the first tick, which opens the standing query (and the request port).
  void StartServing() {
    Start();
    service->CPUTimer1Timer();
  }

  std::string Ask(const std::string& request) { return service->Requests().HandleRequest(request); }

  const Listeners listeners;
  fakes::FakePlatform fake;
  std::unique_ptr<TBrindvel> service;
  bool started = false;
  std::thread loop;
};

}  // namespace brindvel::testing
