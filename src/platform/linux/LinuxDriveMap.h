#pragma once

#include <map>
#include <string>
#include <string_view>

namespace brindvel {

// Drive letters of the Linux build: C: is the file-system root, and the setting "Drives", such as
// "C=/;D=/home;R=/run", maps more letters (and may move C:). Letters are upper case; entries that
// are not a letter, "=" and a directory are skipped.
std::map<char, std::string> ParseDriveMap(std::string_view setting);

}  // namespace brindvel
