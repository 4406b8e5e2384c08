#include "platform/Platform.h"

namespace brindvel {

// A store that reads each value on its own: the values as they are one after another.
RegistryKey Registry::ReadKey(const std::string& key) {
  RegistryKey read;
  read.exists = KeyExists(key);
  if (!read.exists) {
    read.absence = "the registry has no key HKEY_LOCAL_MACHINE\\" + key;
    return read;
  }
  for (const std::string& name : ValueNames(key)) {
    if (auto value = ReadValue(key, name)) read.values.emplace_back(name, std::move(*value));
  }
  return read;
}

}  // namespace brindvel
