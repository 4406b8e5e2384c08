#include "platform/linux/LinuxSystemInfo.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "BuildInfo.h"
#include "lib/TextFileEncoding.h"
#include "platform/linux/LinuxLanguage.h"

namespace brindvel {
namespace {

constexpr std::size_t kMaxComputerName = 15;

// The numeric locale that the environment names, read without changing the process's own.
std::string EnvironmentDecimalSeparator() {
  std::string separator;
  if (const locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
    // The text belongs to the locale object, so it is copied before freelocale.
    if (const char* radix = nl_langinfo_l(RADIXCHAR, numeric)) separator = radix;
    freelocale(numeric);
  }
  return separator.empty() ? "." : separator;
}

}  // namespace

LinuxSystemInfo::LinuxSystemInfo() : FDecimalSeparator(EnvironmentDecimalSeparator()) {}

std::string LinuxSystemInfo::ComputerName() {
  // Zeroed, with the last byte withheld from gethostname, so the name is terminated.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  std::string text(name);
  // Without a dot, find gives npos and the limit of 15 wins; "web01.lan" gives "web01".
  return text.substr(0, std::min(text.find('.'), kMaxComputerName));
}

std::uint16_t LinuxSystemInfo::SystemDefaultLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset, and the next one is tried.
    if (value != nullptr && *value != '\0') return LanguageIdOfLocale(value);
  }
  return LanguageIdOfLocale("");
}

FileVersion LinuxSystemInfo::ExecutableFileVersion() {
  return {build::kVersionMajor, build::kVersionMinor, build::kVersionPatch, build::kVersionTweak};
}

std::string LinuxSystemInfo::EightBitTextOf(const std::u16string& text, bool& lost) {
  return Utf8OfUtf16(text, lost);
}

}  // namespace brindvel
