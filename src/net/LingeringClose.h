#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace brindvel {

// Ends a connection whose last reply is written: sends nothing more, then reads and drops what
// the client still sends, until it closes, for at most a bound of bytes and a short time, and only
// then calls closed. A socket closed with bytes unread makes the system answer with a reset, which
// can destroy the reply before the client has read it. owner keeps the socket alive meanwhile;
// closed is not called when the socket was closed by someone else first.
inline constexpr std::size_t kLingerMaxDroppedBytes = 1024 * 1024;
inline constexpr std::chrono::milliseconds kLingerMaxWait{2000};

void CloseAfterReply(asio::ip::tcp::socket& socket, std::shared_ptr<void> owner,
                     std::function<void()> closed);

}  // namespace brindvel
