#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "platform/linux/LinuxFileIo.h"

namespace brindvel::testing {

// A datagram socket standing in for systemd's notify socket: bound to a path, or in the abstract
// namespace when the name starts with '@', as NOTIFY_SOCKET names it.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& name)
      : FName(name), FFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name[0] == '@') address.sun_path[0] = '\0';
    FBound = bind(FFd.Get(), reinterpret_cast<const sockaddr*>(&address),
                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
  }

  bool Bound() const { return FBound; }
  const std::string& Name() const { return FName; }

  // The next datagram, waiting at most the timeout for it.
  std::optional<std::string> Receive(std::chrono::milliseconds timeout) {
    pollfd wait{FFd.Get(), POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t length = recv(FFd.Get(), buffer, sizeof buffer, 0);
    if (length < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
  }

 private:
  std::string FName;
  UniqueFd FFd;
  bool FBound = false;
};

}  // namespace brindvel::testing
