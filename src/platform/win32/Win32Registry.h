#pragma once

#include "platform/Platform.h"

namespace brindvel {

// Keys and values under HKEY_LOCAL_MACHINE, through the 8-bit registry calls.
class Win32Registry final : public Registry {
 public:
  bool KeyExists(const std::string& key) override;
  bool CreateKey(const std::string& key) override;
  std::optional<RegistryValue> ReadValue(const std::string& key, const std::string& name) override;
  bool WriteValue(const std::string& key, const std::string& name,
                  const RegistryValue& value) override;
  bool DeleteKeyTree(const std::string& key) override;
  std::vector<std::string> ValueNames(const std::string& key) override;
};

}  // namespace brindvel
