/*
 * Starts with C: at the root and lets each valid entry of the setting add or replace a letter, so
 * the last one wins.
 */
#include "platform/linux/LinuxDriveMap.h"

#include "lib/AsciiCase.h"
#include "lib/Trim.h"

namespace brindvel {

std::map<char, std::string> ParseDriveMap(std::string_view setting) {
  std::map<char, std::string> drives{{'C', "/"}};
  while (!setting.empty()) {
    const std::string_view entry = setting.substr(0, setting.find(';'));
    // The last entry may have no ";" after it. For "D=/home" the 8 characters asked for are cut to
    // the 7 left, as removing more is undefined.
    setting.remove_prefix(std::min(setting.size(), entry.size() + 1));
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view letter = Trim(entry.substr(0, equals));
    const std::string_view directory = Trim(entry.substr(equals + 1));
    if (letter.size() != 1 || directory.empty()) continue;
    const char drive = AsciiUpper(letter.front());
    if (drive < 'A' || drive > 'Z') continue;
    drives[drive] = std::string(directory);
  }
  return drives;
}

}  // namespace brindvel
