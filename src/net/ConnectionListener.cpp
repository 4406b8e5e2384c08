/*
 * Binds a server's port and carries each connection from accept, through the gate's screening and
 * the table, to the server's Serve. Bind opens the sockets first, then starts one accept chain per
 * socket and the periodic sweep, and each of these arms its own next round until Close.
 * Connections that the rules end later, by eviction, time-out or a new allow list, leave through
 * the server's Close. Handlers refer to the sockets by reference, so sockets stay in the list even
 * when closed.
 */
#include "net/ConnectionListener.h"

#include <algorithm>
#include <asio/error.hpp>
#include <asio/post.hpp>

#include "lib/FreedMemory.h"
#include "net/ListeningSocket.h"

namespace brindvel {

ConnectionListener::ConnectionListener(asio::io_context& context, Connections& connections)
    : FContext(context), FConnections(connections), FSweeper(context), FRecords(context) {
  // One socket exists from the start, still closed, because IsOpen reads the front of the list.
  FSockets.emplace_back(context);
  // On the listener's own loop, like every other closing of a connection.
  FGate.OnNewLimits([this] { asio::post(FContext, [this] { CloseRefusedPeers(); }); });
}

void ConnectionListener::Open(const asio::ip::address& address, std::int64_t port) {
  Bind(port, [&](asio::ip::tcp::acceptor& acceptor) { OpenListener(acceptor, address, port); });
}

void ConnectionListener::OpenOnAllAddresses(std::int64_t port) {
  Bind(port,
       [&](asio::ip::tcp::acceptor& acceptor) { OpenListenerOnAllAddresses(acceptor, port); });
}

ConnectionListener::BoundSocket& ConnectionListener::SocketAt(std::size_t index) {
  while (FSockets.size() <= index) FSockets.emplace_back(FContext);
  // A list, unlike a vector, keeps its elements in place as it grows, so pending handlers keep
  // valid references. Sockets of an earlier opening are used again.
  return *std::next(FSockets.begin(), static_cast<std::ptrdiff_t>(index));
}

void ConnectionListener::Bind(std::int64_t port, const OpenOne& openDefault) {
  const auto addresses = FGate.ListenAddresses();
  // Worked out over the whole list before the first socket opens, so an IPv6 address listed ahead
  // of an IPv4 one gets the same answer.
  const bool v4Listed = std::any_of(addresses.begin(), addresses.end(),
                                    [](const asio::ip::address& a) { return a.is_v4(); });
  std::size_t bound = 0;
  try {
    if (addresses.empty()) {
      openDefault(SocketAt(bound++).acceptor);
    }
    for (const auto& address : addresses) {
      // Port 0 lets the system choose for the first address; the others take the same port.
      const std::int64_t samePort =
          bound == 0 ? port : FSockets.front().acceptor.local_endpoint().port();
      OpenListener(SocketAt(bound++).acceptor, address, samePort, v4Listed);
    }
  } catch (...) {
    // If the third address fails, the first two are open already and must not stay so.
    Close();
    throw;
  }
  // Read back from the socket, since the port asked for may have been 0.
  FBoundPort = FSockets.front().acceptor.local_endpoint().port();
  FGate.Counters().port = FBoundPort.load();
  for (auto& socket : FSockets) {
    // Sockets left from an earlier opening with more addresses are still in the list, but closed.
    if (socket.acceptor.is_open()) Accept(socket);
  }
  Sweep();
}

void ConnectionListener::Close() {
  std::error_code ignored;
  for (auto& socket : FSockets) {
    // Ends a pending accept with operation_aborted, on which Accept stops its chain.
    socket.acceptor.close(ignored);
    socket.backOff.cancel();
  }
  FSweeper.cancel();
  FBoundPort = 0;
  FGate.Counters().port = 0;
}

void ConnectionListener::Accept(BoundSocket& bound) {
  bound.acceptor.async_accept(
      bound.peer, [this, &bound](const std::error_code& error, asio::ip::tcp::socket socket) {
        // An accept that completed just before Close carries no error, hence the second test.
        if (error == asio::error::operation_aborted || !bound.acceptor.is_open()) return;
        if (error) {
          return FGate.RetryAccept(error, bound.acceptor, bound.backOff,
                                   [this, &bound] { Accept(bound); });
        }
        // After a failure the socket closes as it goes.
        FGate.AdmitOrDrop(bound.acceptor,
                          [&] { TakeAccepted(std::move(socket), bound.peer.address()); });
        // Only now, as the next accept writes its peer into the same bound.peer.
        Accept(bound);
      });
}

void ConnectionListener::TakeAccepted(asio::ip::tcp::socket socket, const asio::ip::address& peer) {
  // The open count is signed: a negative one cast to size_t would become a huge number, so it is
  // raised to 0 first.
  FRecords.Reserve(static_cast<std::size_t>(std::max<std::int64_t>(FGate.Counters().open, 0)));
  if (!FGate.ScreenPeer(socket, peer)) return;
  // The peer is kept to check a later allow list against.
  const auto [id, evicted] =
      FGate.Table().Add(ConnectionTable::Clock::now(), FGate.MaxConnections(), peer);
  if (evicted) {
    ++FGate.Counters().evicted;
    FConnections.Close(*evicted);
  }
  try {
    FConnections.Serve(std::move(socket), id);
  } catch (...) {
    // Serve may have failed halfway, so both the table and the server forget the id; the server
    // ignores one it never knew. The rethrow lets AdmitOrDrop warn.
    FGate.Table().Remove(id);
    FConnections.Close(id);
    throw;
  }
}

void ConnectionListener::CloseRefusedPeers() {
  for (const auto& [id, peer] : FGate.Table().Peers()) {
    // Peers returned a copy, so removing here does not disturb the loop. When Remove returns false
    // the connection has ended already and is not counted.
    if (!FGate.Refuses(peer) || !FGate.Table().Remove(id)) continue;
    ++FGate.Counters().refused;
    FConnections.Close(id);
  }
}

void ConnectionListener::ReturnMemoryOfClosedConnections() {
  const std::size_t open =
      static_cast<std::size_t>(std::max<std::int64_t>(FGate.Counters().open.load(), 0));
  FPeakOpen = std::max(FPeakOpen, open);
  // With a peak of 100, 51 open connections change nothing (102 > 100), while 50 give the memory
  // back and make 50 the new peak. After that nothing happens until a sweep sees at least 64 open
  // again.
  if (FPeakOpen < kManyConnections || open * 2 > FPeakOpen) return;
  ReturnFreedMemory();
  FPeakOpen = open;
}

void ConnectionListener::Sweep() {
  ReturnMemoryOfClosedConnections();
  if (const auto timeout = FGate.IdleTimeout();
      timeout != ConnectionGate::Clock::duration::zero()) {
    for (const auto id : FGate.Table().IdleLongerThan(timeout, ConnectionTable::Clock::now())) {
      // One that ended meanwhile by itself is not counted.
      if (!FGate.Table().Remove(id)) continue;
      ++FGate.Counters().timedOut;
      FConnections.Close(id);
    }
  }
  // The interval is asked for anew each round, so a changed time-out sets the next wait. Setting
  // the expiry also cancels a wait still pending, which keeps a reopened listener to one chain of
  // sweeps.
  FSweeper.expires_after(FGate.SweepInterval());
  // A wait that had ended when the listener went still runs: it finds the listener gone.
  FSweeper.async_wait([this, alive = std::weak_ptr<char>(FAlive)](const std::error_code& error) {
    // The order matters: IsOpen reads the listener's members, so alive is tested before it.
    if (!error && !alive.expired() && IsOpen()) Sweep();
  });
}

}  // namespace brindvel
