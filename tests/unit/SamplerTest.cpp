/*
 * Drives the one-second sampler by hand over scripted counters and reads the result back through
 * numbered requests, the Munin cpu graph and the event log. A test scripts the fake counters and
 * registry first, starts the service, then calls CPUTimer1Timer once for each tick it wants, so no
 * test waits for a real timer. Readings are consumed in tick order, which makes the order of calls
 * part of the expected values. Tests that need their own settings build a local FakePlatform and a
 * TBrindvel with closed listeners beside the fixture's.
 */
#include <gtest/gtest.h>

#include "ServiceFixture.h"
#include "shared/CounterStatusReport.h"

namespace brindvel::testing {
namespace {

using fakes::Reading;

class Sampler : public ServiceFixture {
 protected:
  // The scripts must be in place before the service starts, since StartServing already consumes
  // the first reading of every path. CPU and up time alternate invalid and valid reads.
  Sampler() {
    fake.counters.SetCounter(kCpuPath, {Reading(0, pdh::kCStatusInvalidData), Reading(12),
                                        Reading(0, pdh::kCStatusInvalidData), Reading(30, 1)});
    fake.counters.SetCounter(kUptimePath, {Reading(0, pdh::kCStatusInvalidData), Reading(100),
                                           Reading(0, pdh::kCStatusInvalidData)});
    fake.counters.SetCounter(kCommitLimitPath, {Reading(4096)});
    fake.counters.SetCounter(kCommittedBytesPath, {Reading(1024)});
  }

  // Matches by the start of the text, because the full event ends with the path and the status
  // code.
  int CpuErrors() {
    int count = 0;
    for (const auto& text : fake.eventSource.Texts()) {
      count += text.starts_with("Brindvel CollectData: Call to retrieve counter value for CPU");
    }
    return count;
  }
};

TEST_F(Sampler, StoresValidReadsAndKeepsTheLastGoodValue) {
  StartServing();  // every first read is invalid
  EXPECT_EQ(Ask("pw&2&"), "0");
  EXPECT_EQ(Ask("pw&3"), "0");
  EXPECT_EQ(Ask("pw&7"), "4096&1024");
  service->CPUTimer1Timer();  // cpu 12, up time 100
  service->CPUTimer1Timer();  // both invalid: nothing changes
  EXPECT_EQ(Ask("pw&2&"), "12");
  EXPECT_EQ(Ask("pw&3"), "100");
  // The two valid CPU reads are averaged: (12 + 30) / 2 = 21. Had the two invalid reads been
  // stored as zeros, the mean would be 42 / 4, about 10.
  service->CPUTimer1Timer();  // status 1 counts as valid
  EXPECT_EQ(Ask("pw&2&"), "21");
}

TEST_F(Sampler, ReportsTheFirstFailedCpuReadOnlyOncePerProcess) {
  StartServing();
  // With the tick in StartServing this makes four CPU reads, two of them invalid, yet one event is
  // expected. Its code 3221228474 is 0xC0000BBA in decimal, the invalid-data status.
  for (int tick = 0; tick < 3; ++tick) service->CPUTimer1Timer();
  EXPECT_EQ(CpuErrors(), 1);
  const std::string expected =
      "Brindvel CollectData: Call to retrieve counter value for CPU \\Processor(_total)\\% "
      "Processor Time failed, returning status code 3221228474.";
  EXPECT_EQ(fake.eventSource.Count(expected), 1);
}

TEST_F(Sampler, WarnsOfFailedCallsOnlyAboveDebugLevelOne) {
  for (std::uint32_t level : {0u, 1u, 2u}) {
    fakes::FakePlatform local;
    local.registry.SetDword(kSettingsKey, kPortValue, 0);
    local.registry.SetDword(kSettingsKey, "DebugLevel", level);
    local.registry.SetString(kSettingsKey, kAllowedHostsValue, "127.0.0.1");
    // At level 2 the first tick gives 4 + 1 + 4 = 9 warnings and the second 1 + 4 = 5, so 14 in
    // all. ServiceStart itself touches no counter, which is why the sum covers just the two ticks
    // below.
    local.counters.collectStatus = pdh::kNoData;  // every counter fails to add, too
    TBrindvel module(local.platform, 0, Listeners::kClosed);
    bool ok = true;
    module.ServiceStart(ok);
    module.CPUTimer1Timer();
    module.CPUTimer1Timer();
    int warnings = 0;
    for (const auto& event : local.eventSource.Events())
      warnings += event.type == eventtype::kWarning;
    // Per tick: collect and four reads; on the first also the four additions.
    EXPECT_EQ(warnings, level > 1 ? 4 + 2 * 5 : 0) << level;
    module.ServiceStop(ok);
  }
  // The level is read at the start, so it has to be written before StartServing, whose single tick
  // gives exactly one Collect warning.
  fake.registry.SetDword(kSettingsKey, "DebugLevel", 2);
  fake.counters.collectStatus = pdh::kNoData;
  StartServing();
  EXPECT_EQ(fake.eventSource.Count("Brindvel Warning: PDH.dll fails during a call for Collect / "
                                   "Collect - ERROR: 0x800007D5"),
            1);
}

// Each standing counter in turn cannot be added. Its reads fail without writing the record, so
// neither a zero nor what another counter read just before may stand in for its value.
TEST(SamplerCounterNotAdded, NeverStoresAValue) {
  // The four good values all differ, so a value leaking from one counter to the next would show: a
  // commit limit that took over the preceding up time would answer 100 instead of 0. The cpuGraph
  // column is needed because request 2 answers 0 for an empty history, just as it would for stored
  // zeros, while the Munin graph answers -1.00.
  const struct {
    const char* missing;
    const char* cpu;
    const char* uptime;
    const char* memory;
    const char* cpuGraph;
  } cases[] = {
      {kCpuPath, "0", "100", "4096&1024", "system.value -1.00\n.\n"},
      {kUptimePath, "12", "0", "4096&1024", "system.value 12.00\n.\n"},
      {kCommitLimitPath, "12", "100", "0&1024", "system.value 12.00\n.\n"},
      {kCommittedBytesPath, "12", "100", "4096&0", "system.value 12.00\n.\n"},
  };
  for (const auto& c : cases) {
    fakes::FakePlatform local;
    local.registry.SetDword(kSettingsKey, kPortValue, 0);
    local.registry.SetString(kSettingsKey, kPasswordValue, "pw");
    local.counters.SetCounter(kCpuPath, {Reading(12)});
    local.counters.SetCounter(kUptimePath, {Reading(100)});
    local.counters.SetCounter(kCommitLimitPath, {Reading(4096)});
    local.counters.SetCounter(kCommittedBytesPath, {Reading(1024)});
    // Replaces the good script set above for this one path, so it has to come after the four
    // calls.
    local.counters.SetCounter(c.missing, {}, pdh::kCStatusNoCounter);
    TBrindvel module(local.platform, 0, Listeners::kClosed);
    bool ok = true;
    module.ServiceStart(ok);
    for (int tick = 0; tick < 3; ++tick) module.CPUTimer1Timer();
    EXPECT_EQ(module.Requests().HandleRequest("pw&2&"), c.cpu) << c.missing;
    EXPECT_EQ(module.Requests().HandleRequest("pw&3"), c.uptime) << c.missing;
    EXPECT_EQ(module.Requests().HandleRequest("pw&7"), c.memory) << c.missing;
    EXPECT_EQ(module.Munin().HandleMuninCommand("fetch cpu"), c.cpuGraph) << c.missing;
    const bool cpuMissing = std::string(c.missing) == kCpuPath;
    EXPECT_EQ(
        local.eventSource.Count("Brindvel CollectData: Call to retrieve counter value for CPU "
                                "\\Processor(_total)\\% Processor Time failed, returning "
                                "status code 3221228474."),
        cpuMissing ? 1 : 0)
        << c.missing;
    module.ServiceStop(ok);
  }
}

// The standing query lives as long as the service, and is closed when the service goes.
TEST(SamplerStandingQuery, IsClosedAtTheStopAndALateTickReadsNothing) {
  fakes::FakePlatform local;
  local.registry.SetDword(kSettingsKey, kPortValue, 0);
  TBrindvel module(local.platform, 0, Listeners::kClosed);
  bool ok = true;
  module.ServiceStart(ok);
  module.CPUTimer1Timer();
  module.CPUTimer1Timer();
  // Two ticks and still one open query: the second tick reuses the query of the first.
  EXPECT_EQ(local.counters.OpenQueries(), 1);
  module.ServiceStop(ok);
  EXPECT_EQ(local.counters.OpenQueries(), 0);
  EXPECT_FALSE(module.TimerEnabled());
  // Taken after the stop, which writes an event of its own, so that the comparison below sees just
  // what the late tick adds.
  const std::size_t events = local.eventSource.Events().size();
  module.CPUTimer1Timer();
  EXPECT_EQ(local.counters.OpenQueries(), 0);
  EXPECT_EQ(local.eventSource.Events().size(), events);
}

// A status with a known name is worded by that name; the others appear as eight upper-case hex
// digits, padded with zeros, so 5 becomes 0x00000005.
TEST(PdhErrorText, WordsTheStatus) {
  EXPECT_EQ(PdhErrorText("Collect CPU", 0x800007D3), "Collect CPU - ERROR: ITEM_NOT_VALIDATED");
  EXPECT_EQ(PdhErrorText("Collect CPU", 0xC0000BBA), "Collect CPU - ERROR: 0xC0000BBA");
  EXPECT_EQ(PdhErrorText("Collect CPU", 5), "Collect CPU - ERROR: 0x00000005");
}

}  // namespace
}  // namespace brindvel::testing
