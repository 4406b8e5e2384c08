#pragma once

#include <asio/io_context.hpp>
#include <cstddef>

namespace brindvel {

// Asio's loop on Linux keeps a record (176 bytes) of each socket open on it and, once the socket
// has closed, keeps the record for the next socket; it makes a new one only when more sockets are
// open than ever before. Made one at a time, each between the other blocks of its connection,
// these records end up a page apart, and once a burst of connections has closed each holds its
// page (4 KB for every connection of the peak, after the allocator has given the rest back).
// Made ahead in packs, nothing between them, they share their pages. Used on the loop's thread.
class SocketRecords {
 public:
  explicit SocketRecords(asio::io_context& context) : FContext(context) {}

  // Before a new connection is taken, with the count of the listener's connections open: makes
  // the next pack when those made ahead would not be enough for the next connection too.
  void Reserve(std::size_t open);

 private:
  // Descriptors held for a moment; a pack cut short by the descriptor limit is no failure.
  static constexpr std::size_t kPack = 128;

  asio::io_context& FContext;
  std::size_t FMade = 0;
};

}  // namespace brindvel
