#include "checker/AgentConnection.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <algorithm>
#include <array>
#include <asio/connect.hpp>
#include <asio/ssl/error.hpp>
#include <asio/ssl/host_name_verification.hpp>
#include <asio/write.hpp>
#include <cstring>

#include "checker/CheckerTls.h"
#include "protocol/RequestNumbers.h"
#include "protocol/RequestTexts.h"
#include "protocol/StateItems.h"

namespace brindvel::checker {
namespace {

// A reply shorter than the smallest segment a network carries arrives in one read; a longer one
// may come in parts, and is read up to the reply of a request sent after it.
constexpr std::size_t kOneSegment = 512;
constexpr const char* kBeforeReply = "before its reply";
// How long a request 10 may stay silent before the agent is asked whether its reply was empty.
constexpr auto kEmptyReplyProbe = std::chrono::milliseconds(300);
// The longest reply read: far above any list an agent gives, and a bound on what a peer that
// never stops sending can make the plug-in hold.
constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

AgentConnection::AgentConnection(const CheckerOptions& options, Clock::time_point deadline)
    : FOptions(options), FDeadline(deadline), FSocket(FContext) {}

template <typename Operation>
void AgentConnection::OnStream(Operation&& operation) {
  if (FTls) return operation(*FTls);
  operation(FSocket);
}

std::string AgentConnection::Where() const {
  return FOptions.host + " port " + std::to_string(FOptions.port);
}

void AgentConnection::TimedOut(const char* what) const {
  throw Failure(FOptions.timeoutState, std::string(what) + " " + Where() + " within " +
                                           std::to_string(FOptions.timeoutSeconds) + " seconds");
}

void AgentConnection::Failed(const std::error_code& error, const char* during) const {
  if (error == asio::error::connection_refused) {
    throw Failure(State::kCritical,
                  "connection refused by " + Where() + " (no agent listening there)");
  }
  if (error == asio::error::connection_reset) {
    throw Failure(State::kCritical, "connection reset by " + Where() + " " + during);
  }
  if (error == asio::error::eof && std::strcmp(during, kBeforeReply) == 0) {
    // A TLS port closes on a plaintext request as the allow list does.
    throw Failure(
        State::kCritical,
        "connection closed by " + Where() + " without a reply (is this host in " +
            (FTls ? "AllowedHosts?)" : "AllowedHosts? does its RequestTls ask for --tls?)"));
  }
  // Under TLS 1.3 the agent refuses a checker's certificate after the handshake.
  if (error.category() == asio::error::get_ssl_category()) {
    throw Failure(State::kCritical, "TLS connection with " + Where() + " failed " + during + ": " +
                                        error.message() +
                                        " (does --cert come from the agent's TlsCaCertificate?)");
  }
  if (error == asio::error::eof) {
    throw Failure(State::kCritical, "connection closed by " + Where() + " " + during);
  }
  throw Failure(State::kCritical,
                "connection to " + Where() + " failed " + during + ": " + error.message());
}

bool AgentConnection::RunUntil(const bool& done, Clock::time_point until, bool drain) {
  FContext.restart();
  while (!done && FContext.run_one_until(until) > 0) {
  }
  if (done) return true;
  // A look-up cannot be cancelled: its thread is left to the end of the process.
  if (!drain) return false;
  std::error_code ignored;
  FSocket.cancel(ignored);
  // The cancelled handlers run now, so that nothing of this operation is left for the next.
  FContext.restart();
  FContext.run();
  return false;
}

// An address needs no look-up, and no look-up thread: most checks name their agent by address.
std::optional<asio::ip::tcp::endpoint> AgentConnection::NumericEndpoint() const {
  std::string host = FOptions.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::error_code error;
  const asio::ip::address address = asio::ip::make_address(host, error);
  if (error) return std::nullopt;
  if ((FOptions.family == AddressFamily::kIPv4 && !address.is_v4()) ||
      (FOptions.family == AddressFamily::kIPv6 && !address.is_v6())) {
    return std::nullopt;
  }
  return asio::ip::tcp::endpoint(address, static_cast<unsigned short>(FOptions.port));
}

void AgentConnection::Connect() {
  // Made here, where a file that cannot be used is the check's answer.
  FTlsContext = MakeCheckerTls(FOptions);
  if (const auto endpoint = NumericEndpoint()) {
    return ConnectTo(std::vector<asio::ip::tcp::endpoint>{*endpoint});
  }
  asio::ip::tcp::resolver resolver(FContext);
  const std::string service = std::to_string(FOptions.port);
  bool done = false;
  std::error_code failure;
  asio::ip::tcp::resolver::results_type endpoints;
  auto resolved = [&](const std::error_code& error, asio::ip::tcp::resolver::results_type found) {
    failure = error;
    endpoints = std::move(found);
    done = true;
  };
  const auto flags = asio::ip::tcp::resolver::numeric_service;
  if (FOptions.family == AddressFamily::kIPv4) {
    resolver.async_resolve(asio::ip::tcp::v4(), FOptions.host, service, flags, resolved);
  } else if (FOptions.family == AddressFamily::kIPv6) {
    resolver.async_resolve(asio::ip::tcp::v6(), FOptions.host, service, flags, resolved);
  } else {
    resolver.async_resolve(FOptions.host, service, flags, resolved);
  }
  if (!RunUntil(done, FDeadline, false)) TimedOut("no address for");
  if (failure) {
    throw Failure(State::kUnknown, "no address for " + FOptions.host + ": " + failure.message());
  }
  ConnectTo(std::vector<asio::ip::tcp::endpoint>(endpoints.begin(), endpoints.end()));
}

void AgentConnection::ConnectTo(const std::vector<asio::ip::tcp::endpoint>& endpoints) {
  bool done = false;
  std::error_code failure;
  asio::async_connect(FSocket, endpoints,
                      [&](const std::error_code& error, const asio::ip::tcp::endpoint&) {
                        failure = error;
                        done = true;
                      });
  if (!RunUntil(done, FDeadline)) TimedOut("no connection to");
  if (failure) Failed(failure, "while connecting");
  FSocket.set_option(asio::ip::tcp::no_delay(true), failure);
  if (FTlsContext) Handshake();
  FConnected = true;
}

void AgentConnection::Handshake() {
  FTls.emplace(FSocket, *FTlsContext);
  std::string host = FOptions.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!FOptions.insecure) {
    FTls->set_verify_mode(asio::ssl::verify_peer);
    FTls->set_verify_callback(asio::ssl::host_name_verification(host));
  }
  std::error_code notAddress;
  asio::ip::make_address(host, notAddress);
  // A name is sent (SNI) for an agent behind a proxy that routes by it; an address is not.
  if (notAddress) SSL_set_tlsext_host_name(FTls->native_handle(), host.c_str());
  bool done = false;
  std::error_code failure;
  FTls->async_handshake(asio::ssl::stream_base::client, [&](const std::error_code& error) {
    failure = error;
    done = true;
  });
  if (!RunUntil(done, FDeadline)) TimedOut("no TLS handshake with");
  if (!failure) return;
  if (failure == asio::error::eof || failure == asio::error::connection_reset ||
      failure == asio::ssl::error::stream_truncated) {
    throw Failure(State::kCritical, "connection closed by " + Where() +
                                        " during the TLS handshake (is this host in "
                                        "AllowedHosts?)");
  }
  std::string reason = failure.message();
  const long verified = SSL_get_verify_result(FTls->native_handle());
  if (verified != X509_V_OK) {
    reason += ": " + std::string(X509_verify_cert_error_string(verified)) +
              " (does --ca hold the CA of the agent's certificate?)";
  } else {
    reason += " (is the agent's RequestTls on?)";
  }
  throw Failure(State::kCritical, "TLS handshake with " + Where() + " failed: " + reason);
}

void AgentConnection::Send(const std::string& bytes) {
  bool done = false;
  std::error_code failure;
  OnStream([&](auto& stream) {
    asio::async_write(stream, asio::buffer(bytes), [&](const std::error_code& error, std::size_t) {
      failure = error;
      done = true;
    });
  });
  if (!RunUntil(done, FDeadline)) TimedOut("could not send a request to");
  if (failure) Failed(failure, "while sending");
}

bool AgentConnection::Receive(std::string& into, Clock::time_point until) {
  std::array<char, 16 * 1024> chunk;
  bool done = false;
  std::error_code failure;
  std::size_t received = 0;
  OnStream([&](auto& stream) {
    stream.async_read_some(asio::buffer(chunk), [&](const std::error_code& error, std::size_t n) {
      failure = error;
      received = n;
      done = true;
    });
  });
  if (!RunUntil(done, until)) return false;
  if (failure) Failed(failure, into.empty() ? kBeforeReply : "during its reply");
  into.append(chunk.data(), received);
  if (into.size() > kMaxReplyBytes) {
    throw Failure(State::kUnknown, "the reply from " + Where() + " is longer than " +
                                       std::to_string(kMaxReplyBytes) + " bytes");
  }
  return true;
}

std::string AgentConnection::Ask(const std::string& request, bool mayBeEmpty) {
  if (!FConnected) Connect();
  Send(request);

  std::string reply;
  const Clock::time_point firstWait =
      mayBeEmpty ? std::min(FDeadline, Clock::now() + kEmptyReplyProbe) : FDeadline;
  const bool arrived = Receive(reply, firstWait);
  if (arrived && reply.size() < kOneSegment) return reply;
  if (!arrived && Clock::now() >= FDeadline) TimedOut("no reply from");

  // The agent reads the next request only once it has answered this one, so the reply to this
  // second one (an unknown number, or a refused password) marks the end of the first reply.
  const std::string password = request.substr(0, request.find(kFieldSeparator));
  Send(RequestText(password, kNoRequest));
  for (;;) {
    for (const char* end : {texts::kUnknownRequest, texts::kWrongPassword}) {
      if (EndsWith(reply, end)) return reply.substr(0, reply.size() - std::strlen(end));
    }
    if (!Receive(reply, FDeadline)) TimedOut("no reply from");
  }
}

}  // namespace brindvel::checker
