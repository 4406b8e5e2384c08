#pragma once

#include <pthread.h>

#include <ctime>
#include <thread>

namespace brindvel::bench {

// The CPU time the thread has used so far, in seconds: unlike wall time, barely touched by the
// other work of a busy machine.
inline double ThreadCpuSeconds(std::thread& thread) {
  clockid_t clock;
  timespec used{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
      clock_gettime(clock, &used) != 0) {
    return 0;
  }
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

}  // namespace brindvel::bench
