#pragma once

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <cstdint>
#include <thread>

namespace brindvel::bench {

// The least a Munin node on the agent's loop design can do: one thread with an Asio loop greets,
// reads lines and answers "cap" itself; "list" goes to a one-thread pool and its reply back to the
// loop (one pool hop); "quit" closes. No allow list, cap, time-out, events or telemetry.
class LineResponder {
 public:
  LineResponder();
  ~LineResponder();
  LineResponder(const LineResponder&) = delete;
  LineResponder& operator=(const LineResponder&) = delete;

  // Listening on 127.0.0.1.
  std::uint16_t Port() const { return FPort; }

 private:
  asio::io_context FLoop;
  asio::thread_pool FPool{1};
  std::uint16_t FPort = 0;
  std::thread FThread;
};

}  // namespace brindvel::bench
