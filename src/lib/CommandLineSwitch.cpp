/*
 * Tells whether a given switch is among the arguments by comparing what follows the leading "-" or
 * "/" with the name.
 */
#include "lib/CommandLineSwitch.h"

#include <algorithm>
#include <cctype>

namespace brindvel {
namespace {

bool SameTextIgnoringCase(const std::string& left, const std::string& right) {
  // Both ends are given, so the lengths have to match too: "-INST" is not taken for INSTALL.
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
  });
}

}  // namespace

bool HasSwitch(const std::vector<std::string>& arguments, const std::string& name) {
  return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
    return !argument.empty() && (argument[0] == '-' || argument[0] == '/') &&
           SameTextIgnoringCase(argument.substr(1), name);
  });
}

}  // namespace brindvel
