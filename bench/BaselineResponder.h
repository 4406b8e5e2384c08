#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "CpuTime.h"

namespace brindvel::bench {

// The least a request server can do: one thread, one epoll set, and for every read event one
// receive and one send of a fixed reply; a connection ends when its peer closes it.
class BaselineResponder {
 public:
  explicit BaselineResponder(std::string reply);
  ~BaselineResponder();
  BaselineResponder(const BaselineResponder&) = delete;
  BaselineResponder& operator=(const BaselineResponder&) = delete;

  // Listening on 127.0.0.1.
  std::uint16_t Port() const { return FPort; }
  // CPU time of its one thread.
  double CpuSeconds() { return ThreadCpuSeconds(FThread); }

 private:
  void Run();
  void Serve(int connection);

  const std::string FReply;
  int FListener = -1;
  int FEpoll = -1;
  int FStopEvent = -1;
  std::uint16_t FPort = 0;
  std::thread FThread;
};

}  // namespace brindvel::bench
