/*
 * Parses the text of the mount table into entries and picks the entry that a path lies under.
 * ParseMountInfo splits each line with Words, finds the fields behind the variable middle part and
 * undoes the octal escapes. MountHolding then compares the path with each mount point through
 * Holds, and relies on the entries still being in the order of the text.
 */
#include "platform/linux/LinuxMountTable.h"

#include <cstdlib>

namespace brindvel {
namespace {

// The words are views into the line, so they must not outlive its text. A run of blanks counts as
// one separator and gives no empty words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::string_view word = line.substr(0, line.find(' '));
    words.push_back(word);
    line.remove_prefix(word.size());
  }
  return words;
}

// Blanks and other bytes in paths are written as a backslash and three octal digits.
std::string Unescape(std::string_view word) {
  std::string text;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // A first digit of at most 3 keeps the value within one byte. "\040" gives 0 * 64 + 4 * 8 + 0
    // = 32, a blank; a backslash without three such digits is copied as it is.
    if (word[i] == '\\' && i + 3 < word.size() && word[i + 1] >= '0' && word[i + 1] <= '3' &&
        word[i + 2] >= '0' && word[i + 2] <= '7' && word[i + 3] >= '0' && word[i + 3] <= '7') {
      text += static_cast<char>((word[i + 1] - '0') * 64 + (word[i + 2] - '0') * 8 +
                                (word[i + 3] - '0'));
      // Skips the three digits; the loop's own step passes the backslash.
      i += 3;
    } else {
      text += word[i];
    }
  }
  return text;
}

// A prefix counts only where a path component ends: "/mnt/a" holds "/mnt/a" and "/mnt/a/b", but
// not "/mnt/ab".
bool Holds(const std::string& mountPoint, const std::string& path) {
  // The root needs its own case, because in "/home" the character after the prefix "/" is not
  // another slash.
  if (mountPoint == "/") return !path.empty() && path.front() == '/';
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  // id parent major:minor root mount-point options [optional fields...] - type source super-options
  std::vector<MountEntry> mounts;
  while (!text.empty()) {
    const std::string_view line = text.substr(0, text.find('\n'));
    // The last line may lack a line end; the minimum keeps the removal within the text.
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    const std::vector<std::string_view> words = Words(line);
    // The number of optional fields varies, so the separator is searched for from the first place
    // it can stand.
    std::size_t separator = 6;
    while (separator < words.size() && words[separator] != "-") ++separator;
    if (words.size() < 7 || separator + 2 >= words.size()) continue;
    const std::string_view device = words[2];
    const std::size_t colon = device.find(':');
    if (colon == std::string_view::npos) continue;
    MountEntry entry;
    entry.major = static_cast<unsigned>(
        std::strtoul(std::string(device.substr(0, colon)).c_str(), nullptr, 10));
    entry.minor = static_cast<unsigned>(
        std::strtoul(std::string(device.substr(colon + 1)).c_str(), nullptr, 10));
    entry.mountPoint = Unescape(words[4]);
    entry.fileSystemType = Unescape(words[separator + 1]);
    entry.source = Unescape(words[separator + 2]);
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

std::optional<MountEntry> MountHolding(const std::vector<MountEntry>& mounts,
                                       const std::string& path) {
  std::optional<MountEntry> holding;
  for (const MountEntry& mount : mounts) {
    // With "greater or equal" a later mount on the same point replaces the earlier one, which it
    // covers.
    if (Holds(mount.mountPoint, path) &&
        (!holding || mount.mountPoint.size() >= holding->mountPoint.size())) {
      holding = mount;
    }
  }
  return holding;
}

}  // namespace brindvel
