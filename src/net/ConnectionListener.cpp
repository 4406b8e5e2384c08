#include "net/ConnectionListener.h"

#include <asio/error.hpp>
#include <asio/post.hpp>

#include "net/ListeningSocket.h"

namespace brindvel {

ConnectionListener::ConnectionListener(asio::io_context& context, Connections& connections)
    : FConnections(connections), FAcceptor(context), FBackOff(context), FSweeper(context) {
  // On the listener's own thread, like every other closing of a connection.
  FGate.OnNewLimits(
      [this] { asio::post(FAcceptor.get_executor(), [this] { CloseRefusedPeers(); }); });
}

void ConnectionListener::Open(const asio::ip::address& address, std::int64_t port) {
  OpenListener(FAcceptor, address, port);
  Start();
}

void ConnectionListener::OpenOnAllAddresses(std::int64_t port) {
  OpenListenerOnAllAddresses(FAcceptor, port);
  Start();
}

void ConnectionListener::Start() {
  FBoundPort = FAcceptor.local_endpoint().port();
  FGate.Counters().port = FBoundPort.load();
  Accept();
  Sweep();
}

void ConnectionListener::Close() {
  std::error_code ignored;
  FAcceptor.close(ignored);
  FBackOff.cancel();
  FSweeper.cancel();
  FBoundPort = 0;
  FGate.Counters().port = 0;
}

void ConnectionListener::Accept() {
  FAcceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
    if (error == asio::error::operation_aborted || !FAcceptor.is_open()) return;
    if (error) return FGate.RetryAccept(error, FAcceptor, FBackOff, [this] { Accept(); });
    // After a failure the socket closes as it goes.
    FGate.AdmitOrDrop(FAcceptor, [&] { Admit(std::move(socket)); });
    Accept();
  });
}

void ConnectionListener::Admit(asio::ip::tcp::socket socket) {
  if (!FGate.Admit(socket)) return;
  // Kept to check a later allow list against; a peer gone already is checked no more.
  std::error_code error;
  const asio::ip::address peer = socket.remote_endpoint(error).address();
  ConnectionTable::Id id = 0;
  const auto evicted =
      FGate.Table().Add(ConnectionTable::Clock::now(), FGate.MaxConnections(), id, peer);
  if (evicted) {
    ++FGate.Counters().evicted;
    FConnections.Close(*evicted);
  }
  try {
    FConnections.Admit(std::move(socket), id);
  } catch (...) {
    FGate.Table().Remove(id);
    FConnections.Close(id);
    throw;
  }
}

void ConnectionListener::CloseRefusedPeers() {
  for (const auto& [id, peer] : FGate.Table().Peers()) {
    if (!FGate.Refuses(peer) || !FGate.Table().Remove(id)) continue;
    ++FGate.Counters().refused;
    FConnections.Close(id);
  }
}

void ConnectionListener::Sweep() {
  if (const auto timeout = FGate.IdleTimeout();
      timeout != ConnectionGate::Clock::duration::zero()) {
    for (const auto id : FGate.Table().IdleLongerThan(timeout, ConnectionTable::Clock::now())) {
      // One that ended meanwhile by itself is not counted.
      if (!FGate.Table().Remove(id)) continue;
      ++FGate.Counters().timedOut;
      FConnections.Close(id);
    }
  }
  FSweeper.expires_after(FGate.SweepInterval());
  FSweeper.async_wait([this](const std::error_code& error) {
    if (!error && FAcceptor.is_open()) Sweep();
  });
}

}  // namespace brindvel
