#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace brindvel::testing {
namespace {

// Reads errno, so call it before anything else can change it.
[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Connects a new socket; empty with errno set when the connection fails.
UniqueFd Connect(std::uint16_t port, bool ipv6, const char* from) {
  UniqueFd s(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0));
  if (!s) return s;
  if (from != nullptr) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    // The source port stays zero, so the kernel picks a free one. An IPv4 source cannot be bound
    // to an IPv6 socket, so a source address needs ipv6 to be false.
    if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
        ::bind(s.Get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      return UniqueFd();
    }
  }
  sockaddr_storage address{};
  socklen_t length = 0;
  if (ipv6) {
    auto& a6 = reinterpret_cast<sockaddr_in6&>(address);
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(port);
    a6.sin6_addr = in6addr_loopback;
    length = sizeof a6;
  } else {
    auto& a4 = reinterpret_cast<sockaddr_in&>(address);
    a4.sin_family = AF_INET;
    a4.sin_port = htons(port);
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof a4;
  }
  if (::connect(s.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0) return UniqueFd();
  return s;
}

// Waits until the socket is readable; false when the time runs out first.
bool WaitReadable(int s, std::chrono::milliseconds limit) {
  pollfd entry{s, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    // A closed or failed connection also counts as ready; the recv that follows tells the
    // difference.
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) Fail("poll");
  }
}

}  // namespace

LoopbackClient::LoopbackClient(std::uint16_t port, bool ipv6, const char* from)
    : FSocket(Connect(port, ipv6, from)) {
  if (!FSocket) Fail("connect");
  // Each Send leaves at once, so two sends are two segments.
  const int on = 1;
  ::setsockopt(FSocket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void LoopbackClient::Send(const std::string& text) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the test process.
  const ssize_t sent = ::send(FSocket.Get(), text.data(), text.size(), MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(text.size())) Fail("send");
}

std::string LoopbackClient::ReceiveSome() {
  if (!WaitReadable(FSocket.Get(), kPatience)) return {};
  // The kernel drops back to delayed ACKs by itself, so the wish is repeated before each read.
  if (FAckAtOnce) {
    const int on = 1;
    ::setsockopt(FSocket.Get(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }
  char buffer[65536];
  const ssize_t received = ::recv(FSocket.Get(), buffer, sizeof buffer, 0);
  return received > 0 ? std::string(buffer, static_cast<std::size_t>(received)) : std::string();
}

std::string LoopbackClient::ReceiveUntil(const std::string& terminator) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // The deadline is checked only between receives, so one begun after 4.9 s can stretch the call
  // to nearly 10 s. An empty terminator returns at once.
  while (!text.ends_with(terminator) && std::chrono::steady_clock::now() < deadline) {
    const std::string part = ReceiveSome();
    if (part.empty()) break;
    text += part;
  }
  return text;
}

std::string LoopbackClient::ReceiveBytes(std::size_t count) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Surplus bytes are kept: for a count of 10, parts of 6 and 8 bytes return 14.
  while (text.size() < count && std::chrono::steady_clock::now() < deadline) {
    const std::string part = ReceiveSome();
    if (part.empty()) break;
    text += part;
  }
  return text;
}

bool LoopbackClient::StaysSilent(std::chrono::milliseconds quiet) {
  return !WaitReadable(FSocket.Get(), quiet);
}

bool LoopbackClient::SeesClose() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  char buffer[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    if (!WaitReadable(FSocket.Get(), kPatience)) return false;
    const ssize_t received = ::recv(FSocket.Get(), buffer, sizeof buffer, 0);
    if (received <= 0) return true;
  }
  return false;
}

void LoopbackClient::NarrowReceiveBuffer() {
  const int bytes = 32768;
  ::setsockopt(FSocket.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void LoopbackClient::Reset() {
  // Linger switched on with a zero time makes the close drop unsent data and send a reset, so it
  // must be set first.
  const linger abort{1, 0};
  ::setsockopt(FSocket.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  FSocket.Close();
}

bool HostHasIpv6Loopback() {
  const UniqueFd s(::socket(AF_INET6, SOCK_STREAM, 0));
  if (!s) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  return ::bind(s.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool ConnectionRefused(std::uint16_t port) {
  // errno means something only after a failed Connect, so the order of the two operands matters.
  return !Connect(port, false, nullptr) && errno == ECONNREFUSED;
}

}  // namespace brindvel::testing
