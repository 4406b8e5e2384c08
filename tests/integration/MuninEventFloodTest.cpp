#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "LoopbackClient.h"
#include "ServiceFixture.h"

namespace brindvel::testing {
namespace {

constexpr int kJunkLines = 100000;

// A client that sends line after line of junk to the Munin port, on a service over the fakes.
class MuninEventFlood : public ServiceFixture {
 protected:
  MuninEventFlood() : ServiceFixture(Listeners::kOpen) {
    fake.registry.SetString(kSettingsKey, kPathValue, "/munin");
  }

  // Sends the junk, then "cap", whose reply says every line before it has been handled; the
  // seconds that took.
  double Flood() {
    LoopbackClient client(service->MuninPort());
    client.ReceiveUntil("\r\n");
    const auto start = std::chrono::steady_clock::now();
    std::string junk;
    for (int i = 0; i < kJunkLines; ++i) junk += "x\n";
    client.Send(junk + "cap\n");
    // Longer than one patience on a busy machine; still bounded.
    std::string reply;
    while (reply != "cap\n" && std::chrono::steady_clock::now() - start < std::chrono::minutes(1)) {
      reply += client.ReceiveUntil("cap\n");
    }
    EXPECT_EQ(reply, "cap\n");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  int Count(std::string_view prefix) {
    int count = 0;
    for (const std::string& text : fake.eventSource.Texts()) count += text.starts_with(prefix);
    return count;
  }
};

TEST_F(MuninEventFlood, JunkLinesWriteAtMostABurstAndTenASecond) {
  StartWithLoop();
  fake.eventSource.Clear();
  const double seconds = Flood();
  const int allowed = 100 + 10 * static_cast<int>(std::ceil(seconds) + 1);
  EXPECT_LE(Count("cmd: x"), allowed) << seconds << " s";
  EXPECT_GE(Count("cmd: x"), 100);
  EXPECT_LE(Count("cmd: cap"), 1);
  // Each line that passes after some were held back carries one summary of them.
  EXPECT_LE(Count(""), 2 * allowed);
}

TEST_F(MuninEventFlood, LogLevelWarningWritesNoCommandLines) {
  fake.registry.SetString(kSettingsKey, "LogLevel", "warning");
  StartWithLoop();
  fake.eventSource.Clear();
  Flood();
  EXPECT_EQ(Count("cmd: "), 0);
  // A flood that outlasts the first tick meets the sampler's warning about the fakes' unscripted
  // counters: it is no event of the Munin port.
  EXPECT_EQ(Count("") - Count("Brindvel CollectData"), 0)
      << ::testing::PrintToString(fake.eventSource.Texts());
}

}  // namespace
}  // namespace brindvel::testing
