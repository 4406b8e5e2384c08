#pragma once

#include <pthread.h>

#include <unistd.h>
#include <ctime>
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

// CPU time of another process, all its threads, from the kernel's scheduler clock: nanoseconds,
// where /proc's user and system times count whole clock ticks (10 ms), too coarse for a few
// hundred short requests. 0 when the clock cannot be read.
inline double ProcessCpuSeconds(int pid) {
  clockid_t clock;
  timespec used{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return 0;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

}  // namespace brindvel::bench
