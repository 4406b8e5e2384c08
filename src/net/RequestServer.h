#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "net/ConnectionListener.h"
#include "net/OutputBudget.h"

namespace brindvel {

// The request socket: an event-driven TCP server on all local addresses whose events run on the
// message loop. Each read event takes exactly the bytes waiting at that moment as one request and
// answers with one send; the connection stays open and keeps no state between events. A connection
// has at most one request in flight: it is not read again until that request is answered.
class RequestServer : private ConnectionListener::Connections {
 public:
  // Answers one request on its connection: call it once, from any thread, while the message loop
  // still exists. An empty reply sends nothing.
  using ReplyFunction = std::function<void(std::string reply)>;
  // Takes one request; answers at once, or later from another thread.
  using ReadHandler = std::function<void(std::string request, ReplyFunction reply)>;
  // The reply to a request longer than the cap, given its first cap bytes. The connection is
  // closed after it.
  using OversizeHandler = std::function<std::string(const std::string& head)>;

  RequestServer(asio::io_context& context, ReadHandler onClientRead);
  ~RequestServer();

  void SetPort(std::int64_t port) { FPort = port; }
  // The rules for connections: allow list, cap, idle time-out, and where warnings go.
  ConnectionGate& Gate() { return FListener.Gate(); }
  // Requests longer than maxBytes are not handled: the oversize handler answers them instead.
  void SetRequestCap(std::size_t maxBytes, OversizeHandler onOversize);
  // Where the output its clients leave unread is counted with the other servers'; before opening.
  void SetOutputBudget(OutputBudget& budget) { FBudget = &budget; }
  bool Active() const { return FListener.IsOpen(); }
  // Opening fails with an exception when the port cannot be bound.
  void SetActive(bool active);
  // The bound port (useful when port 0 let the system choose).
  std::uint16_t LocalPort() const { return FListener.LocalPort(); }

 private:
  class Connection;
  void Serve(asio::ip::tcp::socket socket, ConnectionTable::Id id) override;
  void Close(ConnectionTable::Id id) override;
  // The connection holds the most of the agent's output budget, which is spent.
  void CloseForBudget(ConnectionTable::Id id);

  ReadHandler FOnClientRead;
  OversizeHandler FOnOversize;
  std::size_t FMaxRequestBytes = 0;
  std::int64_t FPort = 0;
  OutputBudget* FBudget = nullptr;
  ConnectionListener FListener;
  // Loop thread only.
  std::map<ConnectionTable::Id, std::shared_ptr<Connection>> FConnections;
};

}  // namespace brindvel
