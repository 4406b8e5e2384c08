#include "platform/linux/LinuxRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "lib/AsciiCase.h"
#include "lib/NearestName.h"
#include "lib/SettingsError.h"
#include "platform/linux/LinuxFileIo.h"

namespace brindvel {
namespace {

constexpr const char* kRoot = "HKEY_LOCAL_MACHINE\\";

std::string FullKey(const std::string& key) {
  return kRoot + key;
}

// The key itself or a key below it.
bool InTree(const std::string& path, const std::string& top) {
  // The backslash test keeps neighbours apart: Software\Brindvel2 starts with Software\Brindvel
  // but has '2' where the separator must be, so it is not below it.
  return SameIgnoringAsciiCase(path, top) ||
         (path.size() > top.size() && path[top.size()] == '\\' &&
          SameIgnoringAsciiCase(std::string_view(path).substr(0, top.size()), top));
}

// Finds only a key with a section of its own, not one that merely lies above others. The pointer
// holds until keys are added to or removed from the file.
RegFileKey* FindKey(RegFile& file, const std::string& fullKey) {
  for (RegFileKey& key : file.keys) {
    if (SameIgnoringAsciiCase(key.path, fullKey)) return &key;
  }
  return nullptr;
}

bool MakeDirectories(const std::string& directory) {
  // Starts at 1 to pass over a leading slash: /etc/brindvel is made as /etc, then /etc/brindvel.
  // Parts that exist already are fine.
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const std::string part = directory.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// The nearest of the first sections, compared by their names as written.
std::string NearestKey(const RegFile& file, const std::string& fullKey) {
  constexpr std::size_t kMostCompared = 1000;
  std::vector<std::string> paths;
  for (const RegFileKey& key : file.keys) {
    if (paths.size() == kMostCompared) break;
    paths.push_back(key.path.substr(0, 2 * fullKey.size()));
  }
  return NearestName(fullKey, paths);
}

// A name from the file as it goes into a message: at most 256 bytes.
std::string CutText(const std::string& text) {
  constexpr std::size_t kMost = 256;
  return text.size() <= kMost ? text : text.substr(0, kMost) + "...";
}

}  // namespace

std::string LinuxRegistry::DefaultFilePath() {
  const char* named = std::getenv("BRINDVEL_REGISTRY");
  // A variable that is set but empty counts as not set.
  return named != nullptr && *named != '\0' ? named : "/etc/brindvel/registry.reg";
}

LinuxRegistry::LinuxRegistry(std::string filePath) : FFilePath(std::move(filePath)) {}

// Reads the settings file without ever waiting on what is not a file: the open does not block
// (a FIFO without a writer), only a regular file is read, and only up to the cap.
RegFile LinuxRegistry::Load(bool* missing) const {
  if (missing != nullptr) *missing = false;
  const auto fail = [&](const std::string& why) {
    throw SettingsError("Cannot read the settings file " + FFilePath + ": " + why);
  };
  const UniqueFd fd(open(FFilePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    if (errno != ENOENT) fail(SystemErrorText(errno));
    if (missing != nullptr) *missing = true;
    return {};
  }
  struct stat status {};
  if (fstat(fd.Get(), &status) != 0) fail(SystemErrorText(errno));
  if (S_ISDIR(status.st_mode)) fail(SystemErrorText(EISDIR));
  if (!S_ISREG(status.st_mode)) fail("it is not a regular file (a FIFO, a device or a socket)");
  if (status.st_size > static_cast<off_t>(kMaxSettingsFileBytes)) {
    fail("it is larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes");
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(SystemErrorText(errno));
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // A file that grows while it is read is held to the same cap.
    if (text.size() > kMaxSettingsFileBytes) {
      fail("it is larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes");
    }
  }
  RegFileProblem problem;
  RegFile file = ParseRegFile(RegFileText(text), &problem);
  if (problem.line != 0) {
    throw SettingsError("Cannot read line " + std::to_string(problem.line) +
                        " of the settings file " + FFilePath + ": expected " + problem.expected);
  }
  return file;
}

RegistryKey LinuxRegistry::ReadKey(const std::string& key) {
  std::lock_guard lock(FLock);
  bool missing = false;
  RegFile file = Load(&missing);
  RegistryKey read;
  const std::string fullKey = FullKey(key);
  if (RegFileKey* found = FindKey(file, fullKey)) {
    read.exists = true;
    for (RegFileValue& value : found->values)
      read.values.emplace_back(std::move(value.name), std::move(value.value));
    return read;
  }
  if (missing) {
    read.absence = "the settings file " + FFilePath + " does not exist";
  } else if (file.keys.empty()) {
    read.absence = "the settings file " + FFilePath + " is empty";
  } else {
    read.absence = "the settings file " + FFilePath + " has no section [" + fullKey +
                   "] (the nearest is [" + CutText(NearestKey(file, fullKey)) + "])";
  }
  return read;
}

// A temporary file beside the registry file, flushed to disk, then renamed over it: readers see
// the old file or the new one, never a part.
bool LinuxRegistry::Store(const RegFile& file) const {
  const std::size_t slash = FFilePath.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : FFilePath.substr(0, slash);
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(directory)) return false;
  // In the same directory, because rename cannot replace a file across file systems. mkstemp fills
  // in the X characters and creates the file with mode 0600, which the registry file then has
  // after the rename.
  std::string temporary = FFilePath + ".XXXXXX";
  UniqueFd fd(mkstemp(temporary.data()));
  if (!fd) return false;
  const bool written = WriteAll(fd.Get(), FormatRegFile(file)) && fsync(fd.Get()) == 0;
  // Close comes first so that the descriptor is closed in every case and an error it reports stops
  // the rename. On failure the old file is still in place.
  if (!fd.Close() || !written || rename(temporary.c_str(), FFilePath.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  // The rename itself is on disk only once the directory is flushed. A failure here is not
  // reported, as the new file has already taken its place.
  const UniqueFd directoryFd(
      open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_CLOEXEC));
  if (directoryFd) fsync(directoryFd.Get());
  return true;
}

bool LinuxRegistry::KeyExists(const std::string& key) {
  std::lock_guard lock(FLock);
  const RegFile file = Load();
  const std::string fullKey = FullKey(key);
  return std::any_of(file.keys.begin(), file.keys.end(),
                     [&](const RegFileKey& k) { return InTree(k.path, fullKey); });
}

// True without touching the file when the key exists already, even if only as a parent of others.
bool LinuxRegistry::CreateKey(const std::string& key) {
  std::lock_guard lock(FLock);
  RegFile file = Load();
  const std::string fullKey = FullKey(key);
  if (std::any_of(file.keys.begin(), file.keys.end(),
                  [&](const RegFileKey& k) { return InTree(k.path, fullKey); })) {
    return true;
  }
  file.keys.push_back({fullKey, {}});
  return Store(file);
}

// Nothing when the key has no section of its own or the section lacks the name; an unreadable file
// throws instead.
std::optional<RegistryValue> LinuxRegistry::ReadValue(const std::string& key,
                                                      const std::string& name) {
  std::lock_guard lock(FLock);
  RegFile file = Load();
  const RegFileKey* found = FindKey(file, FullKey(key));
  if (found == nullptr) return std::nullopt;
  for (const RegFileValue& value : found->values) {
    if (SameIgnoringAsciiCase(value.name, name)) return value.value;
  }
  return std::nullopt;
}

// Does not create a missing key: that gives false, and CreateKey has to come first.
bool LinuxRegistry::WriteValue(const std::string& key, const std::string& name,
                               const RegistryValue& value) {
  std::lock_guard lock(FLock);
  RegFile file = Load();
  const std::string fullKey = FullKey(key);
  RegFileKey* found = FindKey(file, fullKey);
  if (found == nullptr) {
    // An open key always has a section of its own; a key that exists only above others gets one.
    if (std::none_of(file.keys.begin(), file.keys.end(),
                     [&](const RegFileKey& k) { return InTree(k.path, fullKey); })) {
      return false;
    }
    file.keys.push_back({fullKey, {}});
    // Taken after the push_back, which may have moved the keys.
    found = &file.keys.back();
  }
  auto existing =
      std::find_if(found->values.begin(), found->values.end(),
                   [&](const RegFileValue& v) { return SameIgnoringAsciiCase(v.name, name); });
  if (existing != found->values.end()) {
    existing->value = value;
  } else {
    found->values.push_back({name, value});
  }
  return Store(file);
}

bool LinuxRegistry::DeleteKeyTree(const std::string& key) {
  std::lock_guard lock(FLock);
  RegFile file = Load();
  const std::string fullKey = FullKey(key);
  const auto removed = std::remove_if(file.keys.begin(), file.keys.end(),
                                      [&](const RegFileKey& k) { return InTree(k.path, fullKey); });
  // Nothing matched, so the file is not rewritten.
  if (removed == file.keys.end()) return false;
  file.keys.erase(removed, file.keys.end());
  return Store(file);
}

// Empty both for a missing key and for one without values. The default value appears as an empty
// name.
std::vector<std::string> LinuxRegistry::ValueNames(const std::string& key) {
  std::lock_guard lock(FLock);
  RegFile file = Load();
  std::vector<std::string> names;
  if (const RegFileKey* found = FindKey(file, FullKey(key))) {
    for (const RegFileValue& value : found->values) names.push_back(value.name);
  }
  return names;
}

}  // namespace brindvel
