/*
 * Turns the text of a TLS mode setting into its enum value. Each parser keeps its own table of
 * names and modes, and one shared template matches the text against it and words the error.
 */
#include "net/TlsSettings.h"

#include <array>
#include <utility>

#include "lib/AsciiCase.h"
#include "lib/SettingsError.h"

namespace brindvel {
namespace {

template <typename Mode, std::size_t N>
Mode ParseMode(const char* valueName, const std::string& text,
               const std::array<std::pair<const char*, Mode>, N>& modes) {
  // The first row of a table is its default, so reordering rows changes what an empty setting
  // means.
  if (text.empty()) return modes.front().second;
  std::string names;
  for (const auto& [name, mode] : modes) {
    if (SameIgnoringAsciiCase(text, name)) return mode;
    // Collects the names passed over, so a failed search lists the whole table, as in "off, on,
    // verify".
    names += names.empty() ? name : std::string(", ") + name;
  }
  throw SettingsError(std::string(valueName) + " '" + text + "' is not one of " + names);
}

}  // namespace

MuninTls ParseMuninTls(const std::string& text) {
  // "disabled" stays first to agree with the initial value of TlsSettings::munin.
  static constexpr std::array<std::pair<const char*, MuninTls>, 4> kModes{{
      {"disabled", MuninTls::kDisabled},
      {"auto", MuninTls::kAuto},
      {"enabled", MuninTls::kEnabled},
      {"paranoid", MuninTls::kParanoid},
  }};
  return ParseMode("MuninTls", text, kModes);
}

MetricsTls ParseMetricsTls(const std::string& text) {
  // "ON" gives kOn, while "enabled", a MuninTls name, throws here.
  static constexpr std::array<std::pair<const char*, MetricsTls>, 3> kModes{{
      {"off", MetricsTls::kOff},
      {"on", MetricsTls::kOn},
      {"verify", MetricsTls::kVerify},
  }};
  return ParseMode("MetricsTls", text, kModes);
}

RequestTls ParseRequestTls(const std::string& text) {
  static constexpr std::array<std::pair<const char*, RequestTls>, 3> kModes{{
      {"off", RequestTls::kOff},
      {"on", RequestTls::kOn},
      {"verify", RequestTls::kVerify},
  }};
  return ParseMode("RequestTls", text, kModes);
}

}  // namespace brindvel
