#include "net/LingeringClose.h"

#include <array>
#include <asio/steady_timer.hpp>

namespace brindvel {
namespace {

struct Lingering {
  Lingering(asio::ip::tcp::socket& lingering, std::shared_ptr<void> keptAlive,
            std::function<void()> whenClosed)
      : socket(lingering),
        owner(std::move(keptAlive)),
        closed(std::move(whenClosed)),
        timer(lingering.get_executor()) {}

  asio::ip::tcp::socket& socket;
  std::shared_ptr<void> owner;
  std::function<void()> closed;
  asio::steady_timer timer;
  std::array<char, 4096> dropped{};
  std::size_t droppedBytes = 0;
  bool done = false;
};

void Finish(Lingering& lingering) {
  if (lingering.done) return;
  lingering.done = true;
  lingering.timer.cancel();
  if (lingering.socket.is_open()) lingering.closed();
}

void Drop(const std::shared_ptr<Lingering>& lingering) {
  lingering->socket.async_read_some(
      asio::buffer(lingering->dropped),
      [lingering](const std::error_code& error, std::size_t received) {
        lingering->droppedBytes += received;
        // The end of the stream, a failure, the bound, or the time is up.
        if (error || lingering->done || lingering->droppedBytes >= kLingerMaxDroppedBytes) {
          return Finish(*lingering);
        }
        Drop(lingering);
      });
}

}  // namespace

void CloseAfterReply(asio::ip::tcp::socket& socket, std::shared_ptr<void> owner,
                     std::function<void()> closed) {
  auto lingering = std::make_shared<Lingering>(socket, std::move(owner), std::move(closed));
  std::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  lingering->timer.expires_after(kLingerMaxWait);
  lingering->timer.async_wait([lingering](const std::error_code& error) {
    if (error || lingering->done) return;
    Finish(*lingering);
  });
  Drop(lingering);
}

}  // namespace brindvel
