// Ini files as they may lie on disk (counters.defs, plug-in definitions), read by the ini reader.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/AsciiCase.h"
#include "lib/IniFile.h"

namespace {

using brindvel::AsciiUpper;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto ini =
      brindvel::IniFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char* section : {"PerfData", "0409", "0407", "", "a"}) {
    const auto keys = ini.Keys(section);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Every listed key is there, once, found without regard to case, with a value in bounds.
      const auto value = ini.Value(section, keys[i]);
      Check(value.has_value() && value->size() <= brindvel::IniFile::kMaxValueLength);
      Check(ini.Value(AsciiUpper(section), AsciiUpper(keys[i])) == value);
      Check(ini.ReadString(section, keys[i], "default") == *value);
      for (std::size_t j = 0; j < i; ++j) Check(AsciiUpper(keys[j]) != AsciiUpper(keys[i]));
    }
    // A key that is found is listed.
    for (const char* key : {"Counter1", "Object", "1", ""}) {
      if (ini.Value(section, key)) {
        Check(std::any_of(keys.begin(), keys.end(), [&](const std::string& listed) {
          return AsciiUpper(listed) == AsciiUpper(key);
        }));
      }
    }
  }
  return 0;
}
