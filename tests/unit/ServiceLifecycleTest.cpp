/*
 * Takes the service through start, stop, installation and removal, and checks what each step
 * leaves in the event log, the registry and the counter library. Settings, language and files are
 * changed on the fake platform before the start, since that is when they are read. Tests that
 * expect a failed start or a different machine build their own TBrindvel instead of using the
 * fixture's Start.
 */
#include <gtest/gtest.h>

#include "ServiceFixture.h"
#include "lib/PathNames.h"
#include "platform/NTEventLog.h"

namespace brindvel::testing {
namespace {

// Despite its wording this goes out as an information event, which the event type check in the
// first test relies on.
const std::string kDefinitionsWarning =
    "Brindvel Warning: The counters definitions file /opt/brindvel/counters.defs doesn't exist. "
    "You can safely disregard this message on English version OS! OS Language code : 0x0409";

using ServiceStart = ServiceFixture;

// The expected list is compared whole, so an extra event at start fails the test as well as a
// missing one.
TEST_F(ServiceStart, WritesTheDefinitionsAndStartEventsInOrder) {
  Start();
  std::vector<std::string> expected;
  // Only where counter names are translated does a missing translations file matter.
  if (kTranslatedCounterNames) expected.push_back(kDefinitionsWarning);
  expected.push_back("Brindvel 1.0.0.0 has started. Language code : 0x0409. DebugLevel: 0");
  EXPECT_EQ(fake.eventSource.Texts(), expected);
  for (const auto& event : fake.eventSource.Events())
    EXPECT_EQ(event.type, eventtype::kInformation);
  EXPECT_EQ(service->TimerInterval(), 1000u);
}

TEST_F(ServiceStart, WithoutSettingsUsesTheShippedPasswordAndDebugLevelZero) {
  // Removing the whole key is what selects the defaults. A settings key that exists without a port
  // makes the start fail instead, as the table of bad settings shows.
  fake.registry.DeleteKeyTree("Software\\Brindvel");
  Start();
  EXPECT_EQ(fake.eventSource.Texts().back(),
            "Brindvel 1.0.0.0 has started. Language code : 0x0409. DebugLevel: 0");
  EXPECT_EQ(Ask("Plim&1"), "1.0.0.0");
}

TEST_F(ServiceStart, ShowsTheDebugLevelAndAnUpperCaseLanguageCode) {
  fake.registry.SetDword(kSettingsKey, "DebugLevel", 3);
  // The hex letter matters: 0x0409 would look the same in either case, but 0x040c must come out as
  // 0x040C.
  fake.systemInfo.language = 0x040c;
  Start();
  EXPECT_EQ(fake.eventSource.Texts().back(),
            "Brindvel 1.0.0.0 has started. Language code : 0x040C. DebugLevel: 3");
}

TEST_F(ServiceStart, AFailureWithoutAReasonKeepsTheBareStartFailedText) {
  // The version cannot be read, so the text names none either.
  fake.systemInfo.version.reset();
  // The start reports this failure through ok and an error event rather than by throwing. No colon
  // and reason follow the text, unlike the failures caused by settings.
  TBrindvel module(fake.platform, 0, Listeners::kClosed);
  bool ok = true;
  module.ServiceStart(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(fake.eventSource.Texts().back(), "Brindvel Error: Service 0.0.0.0 start failed");
  EXPECT_EQ(fake.eventSource.Events().back().type, eventtype::kError);
}

TEST_F(ServiceStart, FailsOnSettingsOfTheWrongTypeOrAMissingPort) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since none of the lambdas below captures anything.
    void (*spoil)(fakes::FakeRegistry&);
    // What the start-failure event adds: each setting that cannot be used, and why.
    const char* named;
  };
  // Each row spoils one setting, so the reason in the event must name that setting alone. A value
  // of the wrong type is refused rather than converted or replaced by a default, even when its
  // text is a usable number such as "1248".
  const Case cases[] = {
      {"port as text", [](fakes::FakeRegistry& r) { r.SetString(kSettingsKey, "port", "1248"); },
       ": port: expected a number (REG_DWORD), found a text (REG_SZ)"},
      {"no port", [](fakes::FakeRegistry& r) { r.RemoveValue(kSettingsKey, "port"); },
       ": port: missing (the settings key must hold it)"},
      {"password as dword", [](fakes::FakeRegistry& r) { r.SetDword(kSettingsKey, "password", 1); },
       ": password: expected a text (REG_SZ), found a number (REG_DWORD)"},
      {"Path as dword", [](fakes::FakeRegistry& r) { r.SetDword(kSettingsKey, "Path", 1); },
       ": Path: expected a text (REG_SZ), found a number (REG_DWORD)"},
      {"DebugLevel as text",
       [](fakes::FakeRegistry& r) { r.SetString(kSettingsKey, "DebugLevel", "2"); },
       ": DebugLevel: expected a number (REG_DWORD), found a text (REG_SZ)"},
      {"IdleTimeout as text",
       [](fakes::FakeRegistry& r) { r.SetString(kSettingsKey, "IdleTimeout", "60"); },
       ": IdleTimeout: expected a number (REG_DWORD), found a text (REG_SZ)"},
      {"MaxConnections as text",
       [](fakes::FakeRegistry& r) { r.SetString(kSettingsKey, "MaxConnections", "9"); },
       ": MaxConnections: expected a number (REG_DWORD), found a text (REG_SZ)"},
      {"AllowedHosts as dword",
       [](fakes::FakeRegistry& r) { r.SetDword(kSettingsKey, "AllowedHosts", 1); },
       ": AllowedHosts: expected a text (REG_SZ), found a number (REG_DWORD)"},
      {"AllowedHosts with a typo",
       [](fakes::FakeRegistry& r) {
         // Commas and spaces both separate entries. The entries around the bad one are valid, and
         // just the one whose last part, 300, exceeds 255 is named.
         r.SetString(kSettingsKey, "AllowedHosts", "10.0.0.0/8, 192.168.1.300 ::1");
       },
       ": AllowedHosts entry \"192.168.1.300\" is not an address or an address range"},
      {"LogLevel of no known name",
       [](fakes::FakeRegistry& r) { r.SetString(kSettingsKey, "LogLevel", "verbose"); },
       ": LogLevel 'verbose' is none of error, warning, notice, information, debug"},
      {"MaxPluginFileBytes as text",
       [](fakes::FakeRegistry& r) { r.SetString(kSettingsKey, "MaxPluginFileBytes", "1"); },
       ": MaxPluginFileBytes: expected a number (REG_DWORD), found a text (REG_SZ)"},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform local;
    // A usable port comes first so that the spoiled setting is the sole cause of failure; the two
    // port rows then overwrite or remove it. The other settings stay absent, which is no error for
    // them.
    local.registry.SetDword(kSettingsKey, "port", 0);
    c.spoil(local.registry);
    TBrindvel module(local.platform, 0, Listeners::kClosed);
    bool ok = true;
    module.ServiceStart(ok);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(local.eventSource.Texts().back(),
              std::string("Brindvel Error: Service 1.0.0.0 start failed") + c.named)
        << c.name;
    EXPECT_EQ(local.eventSource.Events().back().type, eventtype::kError);
    // A failed start must leave nothing running: no timer and no bound request port.
    EXPECT_FALSE(module.TimerEnabled());
    EXPECT_FALSE(module.RequestPort() != 0);
  }
}

TEST_F(ServiceStart, StartsDespiteAnUnknownNameOrAMetricsPortTakenByAnotherProtocol) {
  fake.registry.SetString(kSettingsKey, "AllowedHost", "10.0.0.1");
  fake.registry.SetDword(kSettingsKey, "MetricsPort", 4949);
  Start();
  const auto events = fake.eventSource.Events();
  // Stops here if events are missing, because the unsigned size() - 3 below would wrap round and
  // index far outside the vector. Counting from the end also skips the definitions event, which is
  // written just on platforms with translated counter names.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 3].text,
            "Brindvel Warning: allowedhost: unknown value, not used (the nearest "
            "known name is \"AllowedHosts\")");
  EXPECT_EQ(events[events.size() - 3].type, eventtype::kWarning);
  EXPECT_EQ(events[events.size() - 2].text,
            "Brindvel Error: MetricsPort: 4949 is the Munin port; the metrics port stays closed");
  EXPECT_EQ(events[events.size() - 2].type, eventtype::kError);
  EXPECT_TRUE(events.back().text.ends_with("has started. Language code : 0x0409. DebugLevel: 0"));
  // The clash closes the metrics port alone; the service itself still starts.
  EXPECT_EQ(service->MetricsPort(), 0);
}

TEST_F(ServiceStart, AMissingPasswordValueIsAnEmptyPassword) {
  // The settings key still exists, so the shipped password does not step in: it applies when the
  // whole key is gone. Here the empty password is accepted and the shipped one is refused.
  fake.registry.RemoveValue(kSettingsKey, "password");
  Start();
  EXPECT_EQ(Ask("&1"), "1.0.0.0");
  EXPECT_EQ(Ask("Plim&1"), "ERROR:Wrong password");
}

TEST_F(ServiceStart, AnUnusableEventLogLeavesTheFailureToTheHost) {
  fake.eventSource.registerFails = true;
  // Built by hand because the start is expected to throw: with no event log there is nowhere to
  // write the failure, so the exception goes to the caller.
  service = std::make_unique<TBrindvel>(fake.platform, 0, Listeners::kClosed);
  bool ok = true;
  EXPECT_THROW(service->ServiceStart(ok), ENTLogError);
  fake.eventSource.registerFails = false;
  // The test bypassed Start(), so it sets the fixture's flag itself, after letting the event
  // source register again.
  started = true;
}

TEST_F(ServiceStart, StopWritesItsEvent) {
  Start();
  bool stopped = false;
  service->ServiceStop(stopped);
  // The service was stopped by hand, so the fixture's flag is brought into line.
  started = false;
  EXPECT_TRUE(stopped);
  EXPECT_EQ(fake.eventSource.Texts().back(), "Brindvel has stopped");
}

// The standing paths show in what the first tick adds to the counter library.
class CounterPathChoice : public ServiceFixture {
 protected:
  // Language, files and version must be set before this call, because it starts the service. The
  // paths come back in the order they were added: CPU, up time, commit limit, committed bytes.
  std::vector<std::string> AddedAfterFirstTick() {
    StartServing();
    return fake.counters.AddedPaths();
  }
};

TEST_F(CounterPathChoice, BuiltInPathsDependOnTheWindowsVersion) {
  EXPECT_EQ(
      AddedAfterFirstTick(),
      (std::vector<std::string>{kCpuPath, kUptimePath, kCommitLimitPath, kCommittedBytesPath}));
  fakes::FakePlatform nt4;
  // On NT 4 the processor total belongs to the System object, so the first path added differs from
  // kCpuPath.
  nt4.systemInfo.nt4 = true;
  nt4.registry.SetDword(kSettingsKey, "port", 0);
  TBrindvel module(nt4.platform, 0, Listeners::kClosed);
  bool ok = true;
  module.ServiceStart(ok);
  module.CPUTimer1Timer();
  EXPECT_EQ(nt4.counters.AddedPaths().front(), "\\\\WS01\\System\\% Total Processor Time");
  module.ServiceStop(ok);
}

TEST_F(CounterPathChoice, TheDefinitionsFileReplacesOnlyTheKeysItHasForThisLanguage) {
  fake.systemInfo.language = 0x0407;
  // Just the W2K_ keys under [0x0407] count here. The CPU path is replaced and gets the machine
  // name in front; the NT4_ key is passed over, so up time keeps its built-in path. The empty
  // commit limit still replaces the built-in one, leaving the bare machine name. The committed
  // bytes key stands under another language and has no effect.
  fake.files.AddFile("/opt/brindvel/counters.defs",
                     "[0x0407]\n"
                     "W2K_SystemTotalProcessorTime=\\Prozessor(_Total)\\Prozessorzeit (%)\n"
                     "NT4_SystemSystemUpTime=\\NT4 only\n"
                     "W2K_MemoryCommitLimit=\n"
                     "[0x0807]\n"
                     "W2K_MemoryCommitByte=\\Swiss\n");
  EXPECT_EQ(AddedAfterFirstTick(),
            (std::vector<std::string>{"\\\\WS01\\Prozessor(_Total)\\Prozessorzeit (%)", kUptimePath,
                                      "\\\\WS01", kCommittedBytesPath}));
  EXPECT_EQ(fake.eventSource.Texts().front(),
            "Brindvel is reading /opt/brindvel/counters.defs for counters definitions. "
            "Language code : 0x0407");
}

TEST_F(CounterPathChoice, ADefinitionsFileSavedAsUtf16IsRead) {
  fake.systemInfo.language = 0x0407;
  // A little-endian byte order mark; the loop then writes every ASCII character as its own byte
  // followed by a zero byte.
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("[0x0407]\r\nW2K_MemoryCommitByte=\\Speicher\\Zugesichert\r\n")) {
    utf16 += std::string{c, '\0'};
  }
  fake.files.AddFile("/opt/brindvel/counters.defs", utf16);
  // The committed bytes path is added last, so back() is the one the file replaces.
  EXPECT_EQ(AddedAfterFirstTick().back(), "\\\\WS01\\Speicher\\Zugesichert");
}

TEST_F(CounterPathChoice, ADirectoryNamedLikeTheFileCountsAsMissing) {
  fake.files.AddDirectory("/opt/brindvel/counters.defs");
  AddedAfterFirstTick();
  const std::string first = fake.eventSource.Texts().front();
  // Holds on both kinds of platform: where names are translated the first event must be the
  // missing-file text, elsewhere it must be something else. Neither may claim that the file is
  // being read.
  EXPECT_EQ(first == kDefinitionsWarning, kTranslatedCounterNames) << first;
  EXPECT_EQ(first.find("reading"), std::string::npos) << first;
}

using Installation = ServiceFixture;

TEST_F(Installation, WritesPortPasswordAndTheLocalHostOnlyOnACleanMachine) {
  fakes::FakePlatform clean;
  TBrindvel module(clean.platform, 0, Listeners::kClosed);
  module.ServiceAfterInstall();
  // The fake registry lists value names in lower case, while the lookups below find them in any
  // case.
  EXPECT_EQ(clean.registry.ValueNames(kSettingsKey),
            (std::vector<std::string>{"allowedhosts", "password", "port"}));
  EXPECT_EQ(clean.registry.ReadValue(kSettingsKey, "AllowedHosts")->data, "127.0.0.1 ::1");
  // A DWORD is stored low byte first: 0x04E0 is 1248. The length is given explicitly because the
  // string would otherwise end at the first zero byte.
  EXPECT_EQ(clean.registry.ReadValue(kSettingsKey, "port")->data, std::string("\xe0\x04\0\0", 4));
  EXPECT_EQ(clean.registry.ReadValue(kSettingsKey, "password")->type, reg::kSz);
  EXPECT_EQ(clean.registry.ReadValue(kSettingsKey, "password")->data, "Plim");
  EXPECT_EQ(clean.eventSource.Texts(), std::vector<std::string>{"Brindvel installed"});
}

TEST_F(Installation, KeepsExistingSettingsAndReportsAFailedWrite) {
  // The fixture's registry already holds settings, so the installation must leave the password
  // "pw" in place.
  TBrindvel module(fake.platform, 0, Listeners::kClosed);
  module.ServiceAfterInstall();
  EXPECT_EQ(fake.registry.ReadValue(kSettingsKey, "password")->data, "pw");
  EXPECT_EQ(fake.eventSource.Texts().back(), "Brindvel installed");

  fakes::FakePlatform readOnly;
  // A failed write ends in one error event instead of the success text, and no exception reaches
  // the caller.
  readOnly.registry.writesFail = true;
  TBrindvel other(readOnly.platform, 0, Listeners::kClosed);
  other.ServiceAfterInstall();
  EXPECT_EQ(readOnly.eventSource.Texts(), std::vector<std::string>{"Brindvel installation failed"});
  EXPECT_EQ(readOnly.eventSource.Events().back().type, eventtype::kError);
}

TEST_F(Installation, UninstallRemovesTheWholeProductKeyOnlyWhenSettingsExist) {
  // A key beside the settings, to show that the removal takes the whole product tree and not just
  // the settings key.
  fake.registry.SetString("Software\\Brindvel\\Other", "x", "y");
  TBrindvel module(fake.platform, 0, Listeners::kClosed);
  module.ServiceAfterUninstall();
  EXPECT_TRUE(fake.registry.Keys().empty());
  EXPECT_EQ(fake.eventSource.Texts().back(), "Brindvel has been uninstalled");

  fakes::FakePlatform noSettings;
  // The product key exists here but the settings key below it does not, so nothing is deleted; the
  // event is the same as after a real removal.
  noSettings.registry.SetString("Software\\Brindvel", "kept", "yes");
  TBrindvel other(noSettings.platform, 0, Listeners::kClosed);
  other.ServiceAfterUninstall();
  EXPECT_TRUE(noSettings.registry.KeyExists("Software\\Brindvel"));
  EXPECT_EQ(noSettings.eventSource.Texts(),
            std::vector<std::string>{"Brindvel has been uninstalled"});
}

}  // namespace
}  // namespace brindvel::testing
