/*
 * Tests the layer that adds a counter by its English name when the system's language does not know
 * the path. The first tests call the layer directly over a fake counter library; the later ones
 * start the whole service on a platform whose counters go through it. Different readings are set
 * for the local and the English counter, so the value alone tells which of them was read. The
 * warnings show that falling back is reported, once for a path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PluginFetch.h"
#include "ServiceFixture.h"
#include "lib/ClientText.h"
#include "lib/SettingNames.h"
#include "platform/EnglishNameFallback.h"

namespace brindvel::testing {
namespace {

using fakes::Reading;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kAvailablePath = "\\\\WS01\\Memory\\Available Bytes";

// The text has to match the event to the letter, because the tests count it as a whole.
std::string FallbackWarning(const std::string& fullPath) {
  return "Brindvel Warning: The counter " + fullPath +
         " is unknown in the system's language and is read by its English name.";
}

// The fake's English-name addition behind the fallback, as Windows Vista and later have it.
EnglishNameFallback::AddCall EnglishAdditionOf(fakes::FakeCounterLibrary& counters) {
  // Holds the fake by reference, so the fake has to outlive the fallback that is given this call.
  return [&counters](PdhQueryHandle query, const std::string& path, PdhCounterHandle& counter) {
    return counters.AddEnglishCounter(query, path, counter);
  };
}

// Only an unknown object or counter name leads to a second try. A missing instance or a malformed
// path would fail in English as well, so those statuses go straight back. When the English try
// fails too, the first status is returned.
TEST(EnglishNameFallbackRule, RetriesInEnglishOnlyWhenTheNameIsUnknown) {
  const struct {
    PdhStatus localised;
    bool englishKnown;
    bool englishCall;
    PdhStatus result;
    bool englishTried;
  } cases[] = {
      {pdh::kSuccess, true, true, pdh::kSuccess, false},
      {pdh::kCStatusNoObject, true, true, pdh::kSuccess, true},
      {pdh::kCStatusNoCounter, true, true, pdh::kSuccess, true},
      {pdh::kCStatusNoInstance, true, true, pdh::kCStatusNoInstance, false},
      {pdh::kCStatusBadCountername, true, true, pdh::kCStatusBadCountername, false},
      // Both fail: the caller hears of the names it gave.
      {pdh::kCStatusNoObject, false, true, pdh::kCStatusNoObject, true},
      // A system without the English-name call.
      {pdh::kCStatusNoCounter, true, false, pdh::kCStatusNoCounter, false},
  };
  for (const auto& c : cases) {
    fakes::FakePlatform fake;
    // The third value is what adding by the local name returns. Reading 1 belongs to the local
    // counter, reading 2 to the English one.
    fake.counters.SetCounter(kAvailablePath, {Reading(1)}, c.localised);
    if (c.englishKnown) fake.counters.SetEnglishCounter(kAvailablePath, {Reading(2)});
    // An empty function stands for a system that cannot add by English name; the fallback then
    // just passes the first status on.
    EnglishNameFallback counters(fake.counters,
                                 c.englishCall ? EnglishAdditionOf(fake.counters) : nullptr,
                                 fake.eventSource);
    PdhCounterHandle counter = 0;
    EXPECT_EQ(counters.AddCounter(1, kAvailablePath, counter), c.result) << c.localised;
    EXPECT_EQ(fake.counters.EnglishAddedPaths().size(), c.englishTried ? 1u : 0u) << c.localised;
    // Success although the local name failed can only have come from the English one; the warning
    // and the value 2 are expected in just that case.
    const bool english = c.result == pdh::kSuccess && c.localised != pdh::kSuccess;
    EXPECT_EQ(fake.eventSource.Count(FallbackWarning(kAvailablePath)), english ? 1 : 0);
    if (c.result == pdh::kSuccess) {
      PdhCounterValue value;
      // The handle comes from either way of adding and is read through the same call.
      EXPECT_EQ(counters.GetFormattedCounterValue(counter, pdh::kFmtDouble, value), pdh::kSuccess);
      EXPECT_EQ(value.doubleValue, english ? 2 : 1) << c.localised;
    }
  }
}

// 300 paths added twice make 600 additions, all of which succeed, but only 256 warnings: the
// second add of a path is silent, and so are the paths beyond the bound. This keeps clients that
// ask for ever new paths from filling the log.
TEST(EnglishNameFallbackRule, WarnsOncePerPathAndOnlyOfSoManyPaths) {
  fakes::FakePlatform fake;
  EnglishNameFallback counters(fake.counters, EnglishAdditionOf(fake.counters), fake.eventSource);
  PdhCounterHandle counter = 0;
  for (int path = 0; path < 300; ++path) {
    const std::string fullPath = "\\\\WS01\\Process(p" + std::to_string(path) + ")\\Working Set";
    fake.counters.SetEnglishCounter(fullPath, {Reading(path)});
    // The second add takes the English way again; what is remembered is the warning, not the
    // counter.
    for (int add = 0; add < 2; ++add) EXPECT_EQ(counters.AddCounter(1, fullPath, counter), 0u);
  }
  EXPECT_EQ(fake.counters.EnglishAddedPaths().size(), 600u);
  EXPECT_EQ(fake.eventSource.Events().size(), 256u);
  EXPECT_EQ(fake.eventSource.Events().front().type, eventtype::kWarning);
  EXPECT_EQ(fake.eventSource.Count(FallbackWarning("\\\\WS01\\Process(p0)\\Working Set")), 1);

  // A path a client made long is written cut.
  fakes::FakePlatform other;
  EnglishNameFallback fallback(other.counters, EnglishAdditionOf(other.counters),
                               other.eventSource);
  // A client chooses the path, so one of more than 65536 bytes must still be added in full while
  // the event gets only its cut form.
  const std::string longPath = "\\\\WS01\\Process(" + std::string(65536, 'x') + ")\\Working Set";
  other.counters.SetEnglishCounter(longPath, {Reading(1)});
  EXPECT_EQ(fallback.AddCounter(1, longPath, counter), 0u);
  EXPECT_EQ(other.eventSource.Count(FallbackWarning(CutClientText(longPath))), 1);
}

// A localised system without counters.defs: the standing counters, request 8 and a plug-in ask
// with English paths, which only the English-name addition knows.
class LocalisedSystem : public ServiceFixture {
 protected:
  // Sets only English counters, so each local add of these paths fails and a value can come only
  // through the fallback. The language number is the one that names the section in the definitions
  // file below.
  LocalisedSystem() {
    fake.systemInfo.language = 0x0407;
    fake.counters.SetEnglishCounter(kCpuPath, {Reading(12)});
    fake.counters.SetEnglishCounter(kUptimePath, {Reading(100)});
    fake.counters.SetEnglishCounter(kCommitLimitPath, {Reading(4096)});
    fake.counters.SetEnglishCounter(kCommittedBytesPath, {Reading(1024)});
    fake.counters.SetEnglishCounter(kAvailablePath, {Reading(2048)});
  }

  // The service reads counters through the fallback this fixture owns, to its very end: it goes
  // before the fallback does.
  ~LocalisedSystem() override {
    // A test that never started the service has nothing to stop.
    if (started) {
      bool stopped = true;
      service->ServiceStop(stopped);
      started = false;
    }
    // Members of this class are destroyed before those of its base, which holds the service.
    // Without the reset the service would outlive the fallback it reads through.
    service.reset();
  }

  // Puts a service over the platform with the fallback in place of whatever the fixture held.
  // Tests add their files and counters before calling it, so that the start already finds them.
  void StartWithFallback() {
    service = std::make_unique<TBrindvel>(withFallback, 0, Listeners::kClosed);
    started = true;
    bool ok = true;
    service->ServiceStart(ok);
    ASSERT_TRUE(ok);
  }

  // Has to come before the platform, which is built with a reference to it; the initialisers run
  // in the order of declaration.
  EnglishNameFallback counters{fake.counters, EnglishAdditionOf(fake.counters), fake.eventSource};
  // Like the fixture's own platform but for the counters; the other parts are the same fakes, so
  // the tests go on setting and reading them there.
  Platform withFallback{counters,         fake.services,    fake.processes,  fake.volumes,
                        fake.files,       fake.clock,       fake.systemInfo, fake.registry,
                        fake.eventSource, fake.serviceHost, fake.supervisor, fake.ownProcess};
};

TEST_F(LocalisedSystem, EnglishPathsAreReadWhereverTheyAreAsked) {
  StartWithFallback();
  // The ticks sample the standing counters, which the requests 2, 3 and 7 then answer from.
  for (int tick = 0; tick < 2; ++tick) service->CPUTimer1Timer();
  EXPECT_EQ(Ask("pw&2&"), "12");
  EXPECT_EQ(Ask("pw&3"), "100");
  EXPECT_EQ(Ask("pw&7"), "4096&1024");
  // Asked twice, and by the plug-in below once more, yet this path may be warned of only once.
  for (int request = 0; request < 2; ++request)
    EXPECT_EQ(Ask("pw&8&\\Memory\\Available Bytes"), "2048.00000");
  fake.files.AddFile("/munin/plugins/mem.ini", "[PerfData]\nfree=\\Memory\\Available Bytes\n");
  // The plug-in is fetched over the same platform, so its counter takes the fallback too: the file
  // gives the path in English and the value is the 2048 set above.
  EXPECT_EQ(fakes::FetchPluginValues(withFallback, "/munin", "mem", kDefaultMaxPluginFileBytes),
            "free.value 2048\n");
  // Adds up the warnings expected for the five paths and then takes off each warning in the log: 5
  // - 5 = 0. A warning of another kind would make it negative.
  int warnings = 0;
  for (const char* path :
       {kCpuPath, kUptimePath, kCommitLimitPath, kCommittedBytesPath, kAvailablePath}) {
    EXPECT_EQ(fake.eventSource.Count(FallbackWarning(path)), 1) << path;
    warnings += fake.eventSource.Count(FallbackWarning(path));
  }
  for (const auto& event : fake.eventSource.Events()) warnings -= event.type == eventtype::kWarning;
  EXPECT_EQ(warnings, 0);
}

// The file gives the processor counter a local path that the system knows, so the first add
// succeeds and no fallback is needed. The other standing counters have no entry and still go the
// English way.
TEST_F(LocalisedSystem, TheDefinitionsFileStillWins) {
  const std::string localCpu = "\\\\WS01\\Prozessor(_Total)\\Prozessorzeit (%)";
  fake.files.AddFile(
      "/opt/brindvel/counters.defs",
      "[0x0407]\nW2K_SystemTotalProcessorTime=\\Prozessor(_Total)\\Prozessorzeit (%)\n");
  // 30 against the 12 set for the English counter, so the reply shows which path was read.
  fake.counters.SetCounter(localCpu, {Reading(30)});
  StartWithFallback();
  for (int tick = 0; tick < 2; ++tick) service->CPUTimer1Timer();
  EXPECT_EQ(Ask("pw&2&"), "30");
  // The processor path is missing here: it was not even tried in English.
  EXPECT_THAT(fake.counters.EnglishAddedPaths(),
              ElementsAre(kUptimePath, kCommitLimitPath, kCommittedBytesPath));
  EXPECT_EQ(fake.eventSource.Count(FallbackWarning(localCpu)), 0);
}

}  // namespace
}  // namespace brindvel::testing
