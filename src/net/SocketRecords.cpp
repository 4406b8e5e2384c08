#include "net/SocketRecords.h"

#include <array>
#include <asio/ip/tcp.hpp>
#include <optional>
#include <system_error>

namespace brindvel {

void SocketRecords::Reserve(std::size_t open) {
  if (open + 2 <= FMade) return;
  // Opening a socket makes its record; closing it hands the record to the sockets that follow.
  std::array<std::optional<asio::ip::tcp::socket>, kPack> pack;
  for (auto& socket : pack) {
    std::error_code error;
    socket.emplace(FContext).open(asio::ip::tcp::v4(), error);
    // Out of descriptors: the records made so far do for now.
    if (error) break;
    ++FMade;
  }
}

}  // namespace brindvel
