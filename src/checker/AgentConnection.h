#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "checker/CheckerOptions.h"

namespace brindvel::checker {

// Asks the agent one request at a time on one connection, all of it within the check's deadline.
// Every failure is a CheckFailure that says which: no such host, refused, reset, closed without a
// reply, or no reply in time.
class AgentConnection {
 public:
  using Clock = std::chrono::steady_clock;

  AgentConnection(const CheckerOptions& options, Clock::time_point deadline);

  // The reply to the request. An empty reply, which only a request 10 can give, is seen by a
  // second request sent after a silence: its reply comes first.
  std::string Ask(const std::string& request, bool mayBeEmpty = false);

 private:
  void Connect();
  std::optional<asio::ip::tcp::endpoint> NumericEndpoint() const;
  // Tries each address in turn, as a name with several addresses asks.
  void ConnectTo(const std::vector<asio::ip::tcp::endpoint>& endpoints);
  void Send(const std::string& bytes);
  // Reads what arrives before the wait ends; false when nothing came in time.
  bool Receive(std::string& into, Clock::time_point until);
  // Runs the loop until the operation is done or the time is up; then it is cancelled and, with
  // drain, its handler run, so that the next operation starts afresh.
  bool RunUntil(const bool& done, Clock::time_point until, bool drain = true);
  std::string Where() const;
  [[noreturn]] void TimedOut(const char* what) const;
  [[noreturn]] void Failed(const std::error_code& error, const char* during) const;

  const CheckerOptions& FOptions;
  const Clock::time_point FDeadline;
  asio::io_context FContext;
  asio::ip::tcp::socket FSocket;
  bool FConnected = false;
};

}  // namespace brindvel::checker
