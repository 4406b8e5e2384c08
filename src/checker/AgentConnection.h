#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checker/CheckerOptions.h"

namespace brindvel::checker {

// Asks the agent one request at a time on one connection, all of it within the check's deadline,
// over TLS from the first byte with --tls (the handshake within the deadline too). Every failure is
// a CheckFailure that says which: no such host, refused, reset, closed without a reply, a failed
// handshake, or no reply in time.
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
  void Handshake();
  // Runs the operation on the TLS stream when there is one, else on the socket.
  template <typename Operation>
  void OnStream(Operation&& operation);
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
  std::shared_ptr<asio::ssl::context> FTlsContext;
  std::optional<asio::ssl::stream<asio::ip::tcp::socket&>> FTls;
  bool FConnected = false;
};

}  // namespace brindvel::checker
