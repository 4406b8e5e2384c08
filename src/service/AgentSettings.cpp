#include "service/AgentSettings.h"

#include <limits>
#include <optional>
#include <stdexcept>

#include "BuildInfo.h"
#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "lib/AsciiCase.h"
#include "lib/NearestName.h"
#include "lib/SettingNames.h"
#include "lib/SettingsError.h"
#include "net/ListenAddresses.h"

namespace brindvel {
namespace {

enum class ValueType { kNumber, kText };

// What a value that the key does not hold stands for.
enum class WhenAbsent {
  kDefault,  // the default
  kEmpty,    // an empty text (the default is only for a start without a settings key)
  kFails,    // a start fails
  kUnset,    // nothing: the field says that the settings name none
};

// The top of the 32-bit range, so the range check never refuses a number.
constexpr std::uint32_t kAnyNumber = std::numeric_limits<std::uint32_t>::max();

// Every value the settings key may hold. A new setting is one entry here, and a field of
// AgentSettings that its store function fills.
struct KnownValue {
  const char* name;
  ValueType type;
  WhenAbsent absent;
  // Only the default of the value's own type is used; the other one is a filler.
  std::uint32_t numberByDefault;
  const char* textByDefault;
  std::uint32_t most;  // numbers run from 0 to this
  // What a value of another type does, and a number out of range: most fail a start.
  SettingsProblem::Effect wrongTypeEffect;
  // Looked at for numbers only. A text that its store function refuses fails a start whatever
  // stands here.
  SettingsProblem::Effect outOfRangeEffect;
  // Each entry sets the function that matches its type and leaves the other null. The reader picks
  // by type without a null check, so a mismatch would call a null pointer.
  void (*storeNumber)(AgentSettings&, std::uint32_t);
  void (*storeText)(AgentSettings&, const std::string&);
};

using Effect = SettingsProblem::Effect;

// The level that LogLevel names; an empty text is the default.
LogLevel ParseLogLevel(const std::string& text) {
  if (text.empty()) return LogLevel::kInformation;
  if (const auto level = LogLevelNamed(AsciiLower(text))) return *level;
  throw std::invalid_argument(std::string(kLogLevelValue) + " '" + CutClientText(text) +
                              "' is none of " + kLogLevelWords);
}

const KnownValue kKnownValues[] = {
    {kPortValue, ValueType::kNumber, WhenAbsent::kFails, kDefaultRequestPort, "", 65535,
     Effect::kFailsStart, Effect::kFailsStart,
     [](AgentSettings& s, std::uint32_t n) { s.port = n; }, nullptr},
    {kPasswordValue, ValueType::kText, WhenAbsent::kEmpty, 0, build::kDefaultPassword, 0,
     Effect::kFailsStart, Effect::kFailsStart, nullptr,
     [](AgentSettings& s, const std::string& t) { s.password = t; }},
    {kPathValue, ValueType::kText, WhenAbsent::kEmpty, 0, "", 0, Effect::kFailsStart,
     Effect::kFailsStart, nullptr, [](AgentSettings& s, const std::string& t) { s.basePath = t; }},
    // Stored as the signed number it always was.
    {kDebugLevelValue, ValueType::kNumber, WhenAbsent::kDefault, 0, "", kAnyNumber,
     Effect::kFailsStart, Effect::kFailsStart,
     [](AgentSettings& s, std::uint32_t n) { s.debugLevel = static_cast<std::int32_t>(n); },
     nullptr},
    {kWorkersValue, ValueType::kNumber, WhenAbsent::kDefault, 16, "", kAnyNumber,
     Effect::kFailsStart, Effect::kFailsStart,
     [](AgentSettings& s, std::uint32_t n) { s.workers = n; }, nullptr},
    {kMetricsPortValue, ValueType::kNumber, WhenAbsent::kDefault, 0, "", 65535, Effect::kFailsStart,
     Effect::kMetricsOff, [](AgentSettings& s, std::uint32_t n) { s.metricsPort = n; }, nullptr},
    {kIdleTimeoutValue, ValueType::kNumber, WhenAbsent::kDefault, 60, "", kAnyNumber,
     Effect::kFailsStart, Effect::kFailsStart,
     [](AgentSettings& s, std::uint32_t n) { s.limits.idleTimeout = std::chrono::seconds(n); },
     nullptr},
    {kMaxConnectionsValue, ValueType::kNumber, WhenAbsent::kDefault, 256, "", kAnyNumber,
     Effect::kFailsStart, Effect::kFailsStart,
     [](AgentSettings& s, std::uint32_t n) { s.limits.maxConnections = n; }, nullptr},
    {kAllowedHostsValue, ValueType::kText, WhenAbsent::kDefault, 0, "", 0, Effect::kFailsStart,
     Effect::kFailsStart, nullptr,
     [](AgentSettings& s, const std::string& t) {
       s.limits.allowedHosts = AllowedHosts::Parse(t);
     }},
    {kLogLevelValue, ValueType::kText, WhenAbsent::kDefault, 0, "information", 0,
     Effect::kFailsStart, Effect::kFailsStart, nullptr,
     [](AgentSettings& s, const std::string& t) { s.logLevel = ParseLogLevel(t); }},
    {kMaxPluginFileBytesValue, ValueType::kNumber, WhenAbsent::kDefault, kDefaultMaxPluginFileBytes,
     "", kAnyNumber, Effect::kFailsStart, Effect::kFailsStart,
     [](AgentSettings& s, std::uint32_t n) { s.maxPluginFileBytes = n; }, nullptr},
    {kMaxOutputBytesValue, ValueType::kNumber, WhenAbsent::kDefault, kDefaultMaxOutputBytes, "",
     kAnyNumber, Effect::kFailsStart, Effect::kFailsStart,
     [](AgentSettings& s, std::uint32_t n) { s.limits.maxOutputBytes = n; }, nullptr},
    {kListenAddressValue, ValueType::kText, WhenAbsent::kDefault, 0, "", 0, Effect::kFailsStart,
     Effect::kFailsStart, nullptr,
     [](AgentSettings& s, const std::string& t) {
       s.limits.listenAddresses = ParseListenAddresses(t);
     }},
    {kTlsCertificateValue, ValueType::kText, WhenAbsent::kDefault, 0, "", 0, Effect::kFailsStart,
     Effect::kFailsStart, nullptr,
     [](AgentSettings& s, const std::string& t) { s.tls.files.certificate = t; }},
    {kTlsPrivateKeyValue, ValueType::kText, WhenAbsent::kDefault, 0, "", 0, Effect::kFailsStart,
     Effect::kFailsStart, nullptr,
     [](AgentSettings& s, const std::string& t) { s.tls.files.privateKey = t; }},
    {kTlsCaCertificateValue, ValueType::kText, WhenAbsent::kDefault, 0, "", 0, Effect::kFailsStart,
     Effect::kFailsStart, nullptr,
     [](AgentSettings& s, const std::string& t) { s.tls.files.caCertificate = t; }},
    {kMuninTlsValue, ValueType::kText, WhenAbsent::kDefault, 0, "", 0, Effect::kFailsStart,
     Effect::kFailsStart, nullptr,
     [](AgentSettings& s, const std::string& t) { s.tls.munin = ParseMuninTls(t); }},
    {kMetricsTlsValue, ValueType::kText, WhenAbsent::kDefault, 0, "", 0, Effect::kFailsStart,
     Effect::kFailsStart, nullptr,
     [](AgentSettings& s, const std::string& t) { s.tls.metrics = ParseMetricsTls(t); }},
    {kTlsGroupsValue, ValueType::kText, WhenAbsent::kDefault, 0, kDefaultTlsGroups, 0,
     Effect::kFailsStart, Effect::kFailsStart, nullptr,
     [](AgentSettings& s, const std::string& t) {
       s.tls.groups = t.empty() ? kDefaultTlsGroups : t;
     }},
    // The drive letters of the Linux build, where another type counts as absent.
    {kDrivesValue, ValueType::kText, WhenAbsent::kDefault, 0, "", 0, Effect::kWarning,
     Effect::kFailsStart, nullptr, [](AgentSettings& s, const std::string& t) { s.drives = t; }},
    {kMuninPortValue, ValueType::kNumber, WhenAbsent::kUnset, kMuninPort, "", 65535,
     Effect::kFailsStart, Effect::kFailsStart,
     [](AgentSettings& s, std::uint32_t n) { s.muninPort = n; }, nullptr},
};

// Names a registry type for a problem text; a type not listed here is given by its number, so 7
// reads "a value of type 7".
std::string TypeName(std::uint32_t type) {
  switch (type) {
    case reg::kSz:
      return "a text (REG_SZ)";
    case reg::kExpandSz:
      return "a text (REG_EXPAND_SZ)";
    case reg::kBinary:
      return "binary data (REG_BINARY)";
    case reg::kDword:
      return "a number (REG_DWORD)";
    default:
      return "a value of type " + std::to_string(type);
  }
}

class Reader {
 public:
  explicit Reader(SettingsReading& reading) : FReading(reading) {}

  void StoreDefault(const KnownValue& known) {
    if (known.absent == WhenAbsent::kUnset) return;
    if (known.type == ValueType::kNumber)
      return known.storeNumber(FReading.settings, known.numberByDefault);
    known.storeText(FReading.settings, known.textByDefault);
  }

  void Read(const KnownValue& known, const std::optional<RegistryValue>& value) {
    if (!value) {
      if (known.absent == WhenAbsent::kFails)
        return Problem(known, "missing (the settings key must hold it)", Effect::kFailsStart);
      // Calls storeText without looking at the type, so kEmpty is for text entries only: on a
      // number entry this pointer is null.
      if (known.absent == WhenAbsent::kEmpty) return known.storeText(FReading.settings, "");
      return StoreDefault(known);
    }
    if (known.type == ValueType::kNumber) return ReadNumber(known, *value);
    ReadText(known, *value);
  }

  // Puts the value's name before the reason, so callers pass only the part after the colon.
  void Problem(const KnownValue& known, const std::string& reason, Effect effect) {
    FReading.problems.push_back({known.name, std::string(known.name) + ": " + reason, effect});
  }

 private:
  void ReadNumber(const KnownValue& known, const RegistryValue& value) {
    if (value.type != reg::kDword) {
      return Problem(known, "expected a number (REG_DWORD), found " + TypeName(value.type),
                     known.wrongTypeEffect);
    }
    // Only data longer than 4 bytes is refused; shorter data, empty included, goes on to
    // DwordNumber.
    if (value.data.size() > 4) {
      return Problem(known,
                     "expected a number (REG_DWORD) of 4 bytes, found " +
                         std::to_string(value.data.size()) + " bytes",
                     known.wrongTypeEffect);
    }
    const std::uint32_t number = value.DwordNumber();
    // The limit itself is allowed: with most at 65535, 65535 is stored and 65536 is a problem. The
    // number is unsigned, so no lower check is needed; the bits of -1 read as 4294967295.
    if (number > known.most) {
      const bool closesPort = known.outOfRangeEffect == Effect::kMetricsOff;
      return Problem(known,
                     std::to_string(number) + " is out of range (0 to " +
                         std::to_string(known.most) + ")" +
                         (closesPort ? "; the metrics port stays closed" : ""),
                     known.outOfRangeEffect);
    }
    known.storeNumber(FReading.settings, number);
  }

  void ReadText(const KnownValue& known, const RegistryValue& value) {
    // A value of size 0 is empty whatever its type; a text ends at its first zero byte.
    if (value.data.empty()) return known.storeText(FReading.settings, "");
    if (value.type != reg::kSz && value.type != reg::kExpandSz) {
      return Problem(known, "expected a text (REG_SZ), found " + TypeName(value.type),
                     known.wrongTypeEffect);
    }
    // Some store functions parse the text and throw when they cannot. Caught here, one bad text
    // becomes a problem and the entries after it are still read.
    try {
      // Without a zero byte, find returns npos and substr keeps all the data, so an unterminated
      // text is read whole.
      known.storeText(FReading.settings, value.data.substr(0, value.data.find('\0')));
    } catch (const std::exception& failure) {
      // A text that does not parse (an address, a mode): its reason names the value.
      FReading.problems.push_back({known.name, failure.what(), Effect::kFailsStart});
    }
  }

  // The caller's object, filled in place; it must outlive the reader.
  SettingsReading& FReading;
};

// Unknown names are told up to this many; a file of thousands would flood the log.
constexpr std::size_t kMostUnknownNamesTold = 20;

// Names the key holds that no setting has: a typo would leave a setting silently unused.
void WarnOfUnknownNames(const RegistryKey& key, SettingsReading& reading) {
  const std::vector<std::string> known = KnownSettingNames();
  std::size_t unknown = 0;
  for (const auto& [name, value] : key.values) {
    // The key's default value ("@" in a .reg file) has no name to mistype.
    bool isKnown = name.empty();
    for (const std::string& candidate : known)
      isKnown = isKnown || SameIgnoringAsciiCase(name, candidate);
    if (isKnown || ++unknown > kMostUnknownNamesTold) continue;
    // A name is cut as client text is, and only its cut part is compared.
    const std::string shown = CutClientText(name);
    reading.problems.push_back({shown,
                                shown + ": unknown value, not used (the nearest known name is \"" +
                                    NearestName(shown.substr(0, 256), known) + "\")",
                                Effect::kWarning});
  }
  if (unknown > kMostUnknownNamesTold) {
    reading.problems.push_back(
        {"", std::to_string(unknown - kMostUnknownNamesTold) + " more unknown values, not used",
         Effect::kWarning});
  }
}

// Two ports of the agent on one number would fail the start as a port already taken does.
void CheckPortNumbers(SettingsReading& reading) {
  AgentSettings& settings = reading.settings;
  const std::int64_t munin = settings.muninPort.value_or(kMuninPort);
  if (munin != 0 && munin == settings.port) {
    reading.problems.push_back({kMuninPortValue,
                                std::string(kMuninPortValue) + ": " + std::to_string(munin) +
                                    " is the request port (port) too",
                                Effect::kFailsStart});
  }
  // The metrics port may not take a port that another protocol of the agent listens on.
  if (settings.metricsPort == 0) return;
  const char* other = nullptr;
  if (settings.metricsPort == settings.port) other = "the request port (port)";
  if (settings.metricsPort == munin) other = "the Munin port";
  if (other == nullptr) return;
  reading.problems.push_back({kMetricsPortValue,
                              std::string(kMetricsPortValue) + ": " +
                                  std::to_string(settings.metricsPort) + " is " + other +
                                  "; the metrics port stays closed",
                              Effect::kMetricsOff});
  settings.metricsPort = 0;
}

// Settings that start but leave the agent open to anyone who knows the product.
void WarnOfOpenDefaults(SettingsReading& reading) {
  const AgentSettings& settings = reading.settings;
  if (settings.password == build::kDefaultPassword) {
    reading.problems.push_back({kPasswordValue,
                                std::string(kPasswordValue) + ": the shipped default \"" +
                                    build::kDefaultPassword + "\", which every checker knows",
                                Effect::kWarning});
  }
  if (settings.limits.allowedHosts.AdmitsEveryone()) {
    reading.problems.push_back(
        {kAllowedHostsValue, std::string(kAllowedHostsValue) + ": not set, every peer may connect",
         Effect::kWarning});
  }
}

const RegistryValue* FindValue(const RegistryKey& key, const char* name) {
  for (const auto& [valueName, value] : key.values) {
    if (SameIgnoringAsciiCase(valueName, name)) return &value;
  }
  return nullptr;
}

}  // namespace

bool SettingsReading::FailsStart() const {
  for (const SettingsProblem& problem : problems) {
    // Warnings and a closed metrics port do not count, so a reading can list problems and still
    // allow a start.
    if (problem.effect == Effect::kFailsStart) return true;
  }
  return false;
}

std::string SettingsReading::FailureText() const {
  std::string text;
  for (const SettingsProblem& problem : problems) {
    if (problem.effect != Effect::kFailsStart) continue;
    // Two failing texts "a" and "b" give "a; b"; without a failing problem the result is empty.
    text += (text.empty() ? "" : "; ") + problem.text;
  }
  return text;
}

std::vector<std::string> KnownSettingNames() {
  std::vector<std::string> names;
  // Taken from the table, so a new entry is known to the unknown-name check without further work.
  for (const KnownValue& known : kKnownValues) names.emplace_back(known.name);
  return names;
}

SettingsReading ReadAgentSettings(Registry& registry) {
  try {
    return ReadAgentSettings(registry.ReadKey(kSettingsKey));
  } catch (const SettingsError& failure) {
    SettingsReading reading;
    reading.problems.push_back({"", failure.what(), Effect::kFailsStart});
    return reading;
  }
}

SettingsReading ReadAgentSettings(const RegistryKey& key) {
  SettingsReading reading;
  Reader reader(reading);
  if (!key.exists) {
    for (const KnownValue& known : kKnownValues) reader.StoreDefault(known);
    reading.absence = key.absence;
    reading.problems.push_back(
        {"", key.absence + ": the agent runs on its defaults", Effect::kWarning});
  } else {
    for (const KnownValue& known : kKnownValues) {
      const RegistryValue* value = FindValue(key, known.name);
      reader.Read(known, value ? std::optional<RegistryValue>(*value) : std::nullopt);
    }
    WarnOfUnknownNames(key, reading);
  }
  CheckPortNumbers(reading);
  // Settings that fail are told alone: what they fall back to is not what would run.
  if (!reading.FailsStart()) WarnOfOpenDefaults(reading);
  return reading;
}

}  // namespace brindvel
