#pragma once

#include <fstream>
#include <string>

namespace brindvel::testing {

// A /proc/meminfo field in bytes, read here apart from the agent as a check on it; -1 when absent.
inline double MeminfoBytes(const std::string& field) {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  double kilobytes = 0;
  std::string unit;
  while (meminfo >> name >> kilobytes) {
    std::getline(meminfo, unit);
    if (name == field + ":") return kilobytes * 1024;
  }
  return -1;
}

}  // namespace brindvel::testing
