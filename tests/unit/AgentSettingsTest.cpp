/*
 * Tests how settings in a fake registry are judged before a start and what the agent reads when
 * values are absent. The table test builds the same good settings for each case, lets the case
 * spoil them, and compares the exit code and the full text of CheckSettings, then runs it again in
 * strict mode. A second test uses a registry that throws, and the last calls ReadAgentSettings
 * directly. Texts are compared exactly, so a change to a message's wording or to the order of the
 * problems has to be made here too.
 */
#include "service/AgentSettings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "FakePlatform.h"
#include "lib/SettingNames.h"
#include "lib/SettingsError.h"
#include "service/SettingsCheck.h"

namespace brindvel {
namespace {

// A registry whose every read fails, as a settings file with a line that cannot be read does.
class UnreadableRegistry final : public fakes::FakeRegistry {
 public:
  // Only this call is overridden, so the test below relies on CheckSettings asking for the key and
  // catching the SettingsError. The text is repeated in that test's expected output and must
  // change with it.
  bool KeyExists(const std::string&) override {
    throw SettingsError("Cannot read line 6 of the settings file f.reg: expected = after the name");
  }
};

// Each case spoils good settings one way: what the check prints, and its exit code.
TEST(SettingsCheck, NamesEveryProblemWithItsReason) {
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each changes the
    // registry it is handed, after the good values are in place.
    void (*spoil)(fakes::FakeRegistry&);
    // The problem lines only; the loop adds the closing sentence. It is a std::string because one
    // case computes its text: a name of 10 << 20 = 10485760 bytes, of which 256 are shown, leaves
    // "10485504 bytes cut".
    std::string printed;
    // The code without strict mode. An "error:" line does not by itself make it 1: a clash on the
    // metrics port prints an error yet gives 0, as only that port stays closed, while a clash on
    // the Munin port gives 1.
    int exitCode;
  } cases[] = {
      {"good", [](fakes::FakeRegistry&) {}, "", 0},
      {"typo in a name",
       [](fakes::FakeRegistry& r) { r.SetString(kSettingsKey, "AllowedHost", "10.0.0.1"); },
       "warning: allowedhost: unknown value, not used (the nearest known name "
       "is \"AllowedHosts\")\n",
       0},
      {"metrics port on the request port",
       [](fakes::FakeRegistry& r) { r.SetDword(kSettingsKey, "MetricsPort", 1248); },
       "error: MetricsPort: 1248 is the request port (port); the metrics port stays closed\n", 0},
      {"metrics port on the Munin port",
       [](fakes::FakeRegistry& r) { r.SetDword(kSettingsKey, "MetricsPort", 4949); },
       "error: MetricsPort: 4949 is the Munin port; the metrics port stays closed\n", 0},
      {"metrics port out of range",
       [](fakes::FakeRegistry& r) { r.SetDword(kSettingsKey, "MetricsPort", 70000); },
       "error: MetricsPort: 70000 is out of range (0 to 65535); the metrics port stays closed\n",
       0},
      {"drives of another type, which the drives take as absent",
       [](fakes::FakeRegistry& r) { r.SetDword(kSettingsKey, "Drives", 1); },
       "warning: Drives: expected a text (REG_SZ), found a number (REG_DWORD)\n", 0},
      {"port out of range", [](fakes::FakeRegistry& r) { r.SetDword(kSettingsKey, "port", 70000); },
       "error: port: 70000 is out of range (0 to 65535)\n", 1},
      {"two wrong types, both named",
       [](fakes::FakeRegistry& r) {
         // Workers is spoiled first but Path is expected first, so the report does not follow the
         // order of writing. The text "4" is refused for its type although it looks like a number.
         r.SetString(kSettingsKey, "Workers", "4");
         r.WriteValue(kSettingsKey, "Path", {reg::kBinary, "ab"});
       },
       "error: Path: expected a text (REG_SZ), found binary data (REG_BINARY)\n"
       "error: Workers: expected a number (REG_DWORD), found a text (REG_SZ)\n",
       1},
      {"a dword longer than 4 bytes",
       [](fakes::FakeRegistry& r) {
         // The string is the raw content of the value: five characters are five bytes, one more
         // than a DWORD has, so the type is right and only the length is wrong.
         r.WriteValue(kSettingsKey, "IdleTimeout", {reg::kDword, "12345"});
       },
       "error: IdleTimeout: expected a number (REG_DWORD) of 4 bytes, found 5 bytes\n", 1},
      {"no port", [](fakes::FakeRegistry& r) { r.RemoveValue(kSettingsKey, "port"); },
       "error: port: missing (the settings key must hold it)\n", 1},
      {"an allow list with a typo",
       [](fakes::FakeRegistry& r) { r.SetString(kSettingsKey, "AllowedHosts", "10.0.0.0/33"); },
       "error: AllowedHosts entry \"10.0.0.0/33\" is not an address or an address range\n", 1},
      {"the Munin port on the request port",
       [](fakes::FakeRegistry& r) { r.SetDword(kSettingsKey, "MuninPort", 1248); },
       "error: MuninPort: 1248 is the request port (port) too\n", 1},
      {"the Munin port out of range",
       [](fakes::FakeRegistry& r) { r.SetDword(kSettingsKey, "MuninPort", 65536); },
       "error: MuninPort: 65536 is out of range (0 to 65535)\n", 1},
      {"the metrics port on a moved Munin port",
       [](fakes::FakeRegistry& r) {
         // Both ports move to 4950, which shows that the clash is judged against the configured
         // Munin port. The earlier case sets MetricsPort alone and collides with the default,
         // 4949.
         r.SetDword(kSettingsKey, "MuninPort", 4950);
         r.SetDword(kSettingsKey, "MetricsPort", 4950);
       },
       "error: MetricsPort: 4950 is the Munin port; the metrics port stays closed\n", 0},
      {"a name of 10 MB, cut as client text is",
       [](fakes::FakeRegistry& r) { r.SetString(kSettingsKey, std::string(10 << 20, 'x'), ""); },
       "warning: " + std::string(256, 'x') + "...[" + std::to_string((10 << 20) - 256) +
           " bytes cut]: unknown value, not used (the nearest known name is \"MaxConnections\")\n",
       0},
      {"TLS required without a certificate",
       [](fakes::FakeRegistry& r) { r.SetString(kSettingsKey, "MuninTls", "paranoid"); },
       "error: MuninTls 'paranoid' needs TlsCertificate\n", 1},
      {"a certificate file that does not exist",
       [](fakes::FakeRegistry& r) {
         // TLS on the metrics port with an unusable certificate gives exit code 1, unlike the
         // metrics port's number problems above, which leave it at 0.
         r.SetString(kSettingsKey, "MetricsTls", "on");
         r.SetString(kSettingsKey, "TlsCertificate", "/nowhere/node.pem");
       },
       "error: TlsCertificate '/nowhere/node.pem' cannot be used: No such file or directory\n", 1},
      {"a certificate that is a device, which would hold its reader",
       [](fakes::FakeRegistry& r) {
         // The device exists and can be opened, so a check for mere existence would let it pass;
         // the expected message turns on the kind of file.
         r.SetString(kSettingsKey, "MuninTls", "enabled");
         r.SetString(kSettingsKey, "TlsCertificate", "/dev/null");
       },
       "error: TlsCertificate '/dev/null' is not a regular file\n", 1},
      {"the shipped password",
       [](fakes::FakeRegistry& r) { r.SetString(kSettingsKey, "password", "Plim"); },
       "warning: password: the shipped default \"Plim\", which every checker knows\n", 0},
      {"every peer admitted",
       [](fakes::FakeRegistry& r) { r.RemoveValue(kSettingsKey, "AllowedHosts"); },
       "warning: AllowedHosts: not set, every peer may connect\n", 0},
      {"no settings key at all", [](fakes::FakeRegistry& r) { r.DeleteKeyTree(kSettingsKey); },
       "warning: the registry has no key HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params: the "
       "agent runs on its defaults\n"
       "warning: password: the shipped default \"Plim\", which every checker knows\n"
       "warning: AllowedHosts: not set, every peer may connect\n",
       0},
  };
  for (const auto& c : cases) {
    // A new registry for each case, so that nothing one case spoils reaches the next.
    fakes::FakeRegistry registry;
    // These three values keep the good case silent: a missing port is an error, and the shipped
    // password or a missing AllowedHosts would each add a warning to the expected text.
    registry.SetDword(kSettingsKey, "port", 1248);
    registry.SetString(kSettingsKey, "password", "pw");
    registry.SetString(kSettingsKey, "AllowedHosts", "10.0.0.0/8");
    c.spoil(registry);
    std::ostringstream out;
    EXPECT_EQ(CheckSettings(registry, out), c.exitCode) << c.name;
    // The closing sentence follows from the exit code alone, so a case with warnings and code 0
    // still says that the agent would start.
    const std::string last = c.exitCode == 0 ? "These settings would start the agent.\n"
                                             : "A start would fail on these settings.\n";
    EXPECT_EQ(out.str(), c.printed + last) << c.name;
    // --strict fails on warnings as well.
    std::ostringstream strict;
    // Any printed problem makes the strict code 1: the misspelt AllowedHost gives 0 above and 1
    // here, and the good case stays at 0. The strict run's text is not compared.
    EXPECT_EQ(CheckSettings(registry, strict, true), c.printed.empty() ? c.exitCode : 1) << c.name;
  }
}

// The exception must not leave CheckSettings: its text becomes one "error: " line, followed by the
// usual closing sentence and exit code 1.
TEST(SettingsCheck, AStoreThatCannotBeReadFailsWithItsReason) {
  UnreadableRegistry registry;
  std::ostringstream out;
  EXPECT_EQ(CheckSettings(registry, out), 1);
  EXPECT_EQ(out.str(),
            "error: Cannot read line 6 of the settings file f.reg: expected = after the name\n"
            "A start would fail on these settings.\n");
}

TEST(AgentSettings, WithoutAKeyTheShippedDefaultsAndWithOneMissingValuesTheirs) {
  fakes::FakeRegistry registry;
  // Read while the registry is still empty; the SetDword below brings the key into being, so the
  // two reads cannot change places.
  const AgentSettings defaults = ReadAgentSettings(registry).settings;
  EXPECT_EQ(defaults.port, 1248);
  EXPECT_EQ(defaults.password, "Plim");
  EXPECT_EQ(defaults.workers, 16);
  EXPECT_EQ(defaults.limits.idleTimeout, std::chrono::seconds(60));
  EXPECT_EQ(defaults.limits.maxConnections, 256u);
  registry.SetDword(kSettingsKey, "port", 99);
  const AgentSettings own = ReadAgentSettings(registry).settings;
  EXPECT_EQ(own.port, 99);
  // The password is where the two situations differ: with no key it is "Plim", but once the key
  // exists a missing password reads as empty. Workers and maxConnections keep 16 and 256 either
  // way.
  EXPECT_EQ(own.password, "");
  EXPECT_EQ(own.workers, 16);
  EXPECT_EQ(own.limits.maxConnections, 256u);
}

}  // namespace
}  // namespace brindvel
