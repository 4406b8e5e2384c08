#pragma once

#include <pthread.h>

#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace brindvel::bench {

// CPU time used so far, in seconds: unlike wall time, barely touched by the other work of a busy
// machine.
inline double ThreadCpuSeconds(std::thread& thread) {
  clockid_t clock;
  timespec used{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
      clock_gettime(clock, &used) != 0) {
    return 0;
  }
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// User and system time of another process, all its threads, from /proc (in clock ticks).
inline double ProcessCpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The fields after the command name in parentheses: utime and stime are the 12th and 13th.
  std::size_t position = text.rfind(')');
  if (position == std::string::npos) return 0;
  for (int field = 0; field < 12 && position != std::string::npos; ++field) {
    position = text.find(' ', position + 1);
  }
  if (position == std::string::npos) return 0;
  const char* next = text.c_str() + position;
  char* end = nullptr;
  const double user = std::strtod(next, &end);
  const double system = std::strtod(end, nullptr);
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace brindvel::bench
