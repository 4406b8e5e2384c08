// Registry files as anyone may edit them (BRINDVEL_REGISTRY), read by the .reg reader. What it
// keeps must survive being written and read again unchanged, as the agent's own writes rely on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/AsciiCase.h"
#include "platform/linux/LinuxRegFile.h"

namespace {

using brindvel::RegFile;

bool Same(const RegFile& a, const RegFile& b) {
  if (a.keys.size() != b.keys.size()) return false;
  for (std::size_t k = 0; k < a.keys.size(); ++k) {
    const auto& keyA = a.keys[k];
    const auto& keyB = b.keys[k];
    if (keyA.path != keyB.path || keyA.values.size() != keyB.values.size()) return false;
    for (std::size_t v = 0; v < keyA.values.size(); ++v) {
      const auto& valueA = keyA.values[v];
      const auto& valueB = keyB.values[v];
      if (valueA.name != valueB.name || valueA.value.type != valueB.value.type ||
          valueA.value.data != valueB.value.data) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const RegFile read =
      brindvel::ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size));
  // Keys and the values of a key are each named once, without regard to case.
  for (std::size_t k = 0; k < read.keys.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (brindvel::SameIgnoringAsciiCase(read.keys[j].path, read.keys[k].path)) std::abort();
    }
    const auto& values = read.keys[k].values;
    for (std::size_t v = 0; v < values.size(); ++v) {
      for (std::size_t j = 0; j < v; ++j) {
        if (brindvel::SameIgnoringAsciiCase(values[j].name, values[v].name)) std::abort();
      }
    }
  }
  if (!Same(brindvel::ParseRegFile(brindvel::FormatRegFile(read)), read)) std::abort();
  return 0;
}
