#pragma once

#include <mutex>
#include <string>

#include "platform/Platform.h"
#include "platform/linux/LinuxRegFile.h"

namespace brindvel {

// HKEY_LOCAL_MACHINE kept in one .reg file (1 MiB at most), read anew on every call and replaced
// whole on every change. A missing file is an empty registry. A file that exists but cannot be
// read, or has a line that cannot be read, fails every call with a SettingsError naming the file
// and the line: settings that were meant otherwise are never taken as missing. A key exists when it
// has a section of its own or lies above one.
class LinuxRegistry final : public Registry {
 public:
  static constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;
  // The file named by BRINDVEL_REGISTRY, else /etc/brindvel/registry.reg.
  static std::string DefaultFilePath();
  explicit LinuxRegistry(std::string filePath);

  bool KeyExists(const std::string& key) override;
  bool CreateKey(const std::string& key) override;
  std::optional<RegistryValue> ReadValue(const std::string& key, const std::string& name) override;
  bool WriteValue(const std::string& key, const std::string& name,
                  const RegistryValue& value) override;
  bool DeleteKeyTree(const std::string& key) override;
  std::vector<std::string> ValueNames(const std::string& key) override;
  RegistryKey ReadKey(const std::string& key) override;

 private:
  // Throws SettingsError when the file exists but cannot be read whole, is not a regular file or
  // is larger than kMaxSettingsFileBytes. A missing file is an empty one, and sets missing.
  RegFile Load(bool* missing = nullptr) const;
  bool Store(const RegFile& file) const;

  const std::string FFilePath;
  std::mutex FLock;
};

}  // namespace brindvel
