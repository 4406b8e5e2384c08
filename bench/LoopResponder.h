#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <string>
#include <thread>

#include "CpuTime.h"

namespace brindvel::bench {

// The least a request server on the agent's loop design can do: one thread with an Asio loop
// accepts, reads, and for every read sends a fixed reply; a connection ends when its peer closes
// it. No allow list, cap, time-out, events or telemetry: what the loop itself costs.
class LoopResponder {
 public:
  explicit LoopResponder(std::string reply);
  ~LoopResponder();
  LoopResponder(const LoopResponder&) = delete;
  LoopResponder& operator=(const LoopResponder&) = delete;

  // Listening on 127.0.0.1.
  std::uint16_t Port() const { return FPort; }
  // CPU time of its one thread.
  double CpuSeconds() { return ThreadCpuSeconds(FThread); }

 private:
  // One thread runs it, as the agent's loop.
  asio::io_context FLoop{1};
  const std::string FReply;
  std::uint16_t FPort = 0;
  std::thread FThread;
};

}  // namespace brindvel::bench
