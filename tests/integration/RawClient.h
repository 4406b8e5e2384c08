#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace brindvel::testing {

// A plain TCP client on the IPv4 loopback that sees the bytes on the wire as they are. Every read
// gives up after a few seconds, so no test can hang on a server that stays silent.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port, int timeoutSeconds = 10) {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (FSocket < 0) throw std::runtime_error("socket");
    const timeval timeout{timeoutSeconds, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(FSocket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(FSocket);
      throw std::runtime_error("connect");
    }
  }
  ~RawClient() { ::close(FSocket); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(FSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      sent += static_cast<std::size_t>(n);
    }
  }

  // Exactly count bytes, or fewer when the peer closes or the time runs out.
  std::string Read(std::size_t count) {
    std::string bytes;
    char chunk[4096];
    while (bytes.size() < count) {
      const std::size_t wanted = std::min(sizeof chunk, count - bytes.size());
      const ssize_t n = ::recv(FSocket, chunk, wanted, 0);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  // Everything up to the peer's close; closed tells whether the close came in time.
  std::string ReadToClose(bool& closed) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(FSocket, chunk, sizeof chunk, 0);
      if (n > 0) {
        bytes.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      closed = n == 0 || errno == ECONNRESET;
      return bytes;
    }
  }

 private:
  int FSocket = -1;
};

}  // namespace brindvel::testing
