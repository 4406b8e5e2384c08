#include "plugins/MuninFileNames.h"

#include <algorithm>
#include <array>

#include "lib/AsciiCase.h"
#include "lib/PathNames.h"

namespace brindvel {
namespace {

// A byte that the file functions take as the end of the name, or that has no place in one.
bool IsControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// A name that opens a device instead of a file on Windows, with any extension: reading one can
// block for ever.
bool IsDeviceName(const std::string& name) {
  static constexpr std::array<const char*, 6> kDevices = {"CON", "PRN",    "AUX",
                                                          "NUL", "CONIN$", "CONOUT$"};
  const std::string stem = AsciiUpper(name.substr(0, name.find('.')));
  if (std::any_of(kDevices.begin(), kDevices.end(), [&](const char* d) { return stem == d; }))
    return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

std::string Folder(const std::string& basePath, const char* folder) {
  const std::string base = basePath.empty() ? std::string(kEmptyBaseDirectory) : basePath;
  return base + kPathSeparator + folder;
}

std::string FolderPrefix(const std::string& basePath, const char* folder) {
  return Folder(basePath, folder) + kPathSeparator;
}

}  // namespace

std::string GraphConfigFolder(const std::string& basePath) {
  return Folder(basePath, munin::kEtcFolder);
}

std::string PluginFolder(const std::string& basePath) {
  return Folder(basePath, munin::kPluginsFolder);
}

std::string GraphConfigFileName(const std::string& basePath, const std::string& name) {
  return FolderPrefix(basePath, munin::kEtcFolder) + name + munin::kGraphConfigExtension;
}

std::string PluginFileName(const std::string& basePath, const std::string& name) {
  return FolderPrefix(basePath, munin::kPluginsFolder) + name + munin::kPluginExtension;
}

bool IsUnsafeMuninName(const std::string& name) {
  return name.find_first_of("\\/:") != std::string::npos || name.find("..") != std::string::npos ||
         std::any_of(name.begin(), name.end(), IsControlByte) ||
         (kWindowsFileNames && IsDeviceName(name));
}

bool IsAskableMuninName(const std::string& name) {
  return name.find(' ') == std::string::npos;
}

}  // namespace brindvel
