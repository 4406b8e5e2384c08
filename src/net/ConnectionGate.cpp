/*
 * Holds a server's connection limits and applies them at accept: a peer is screened against the
 * allow list, a failed accept is tried again, TLS handshakes are capped, and a failed admission
 * costs one connection. FLock guards the limits, the event log and the hook; the hook and the log
 * are copied under it and called once it is released. The counters and the handshake count are
 * atomics, changed without the lock. Warnings all pass through Warn, whose subject decides which
 * of them share one rate limit.
 */
#include "net/ConnectionGate.h"

#include <algorithm>
#include <asio/error.hpp>

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"

namespace brindvel {
namespace {

// The text of a peer address, IPv4-mapped ones in their IPv4 form.
std::string PeerText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

// Failures of the connection being accepted, not of the listener or the system.
bool ConcernsOneConnection(const std::error_code& error) {
  return error == asio::error::connection_aborted || error == asio::error::connection_reset ||
         error == asio::error::interrupted || error == asio::error::try_again ||
         error == asio::error::would_block;
}

std::string PortText(const asio::ip::tcp::acceptor& acceptor) {
  // On a closed acceptor this overload returns an empty endpoint instead of throwing, so the text
  // is then "0".
  std::error_code ignored;
  return std::to_string(acceptor.local_endpoint(ignored).port());
}

}  // namespace

void ConnectionGate::SetLimits(ConnectionLimits limits) {
  std::function<void()> hook;
  {
    std::lock_guard lock(FLock);
    FLimits = std::move(limits);
    // Copied so that it can run after the lock is released: FLock is not recursive, and a hook
    // that called Refuses under it would lock it twice. The limits are stored by then, so the hook
    // finds the new list.
    hook = FOnNewLimits;
  }
  if (hook) hook();
}

void ConnectionGate::OnNewLimits(std::function<void()> hook) {
  std::lock_guard lock(FLock);
  FOnNewLimits = std::move(hook);
}

bool ConnectionGate::Refuses(const asio::ip::address& peer) const {
  std::lock_guard lock(FLock);
  // An empty list refuses nobody, and Admits is not asked.
  return !FLimits.allowedHosts.AdmitsEveryone() && !FLimits.allowedHosts.Admits(peer);
}

std::vector<asio::ip::address> ConnectionGate::ListenAddresses() const {
  std::lock_guard lock(FLock);
  // A copy, so the caller can go through the addresses without the lock while SetLimits replaces
  // them.
  return FLimits.listenAddresses;
}

void ConnectionGate::SetEventLog(EventLog log) {
  std::lock_guard lock(FLock);
  FLog = std::move(log);
}

void ConnectionGate::SetCounters(ConnectionCounters& counters) {
  FCounters = &counters;
  // The table keeps the open count itself, so it has to move to the same counters as the gate.
  FTable.CountOpenIn(counters.open);
}

std::size_t ConnectionGate::MaxConnections() const {
  std::lock_guard lock(FLock);
  return FLimits.maxConnections;
}

ConnectionGate::Clock::duration ConnectionGate::IdleTimeout() const {
  std::lock_guard lock(FLock);
  return FLimits.idleTimeout;
}

ConnectionGate::Clock::duration ConnectionGate::SweepInterval() const {
  using std::chrono::milliseconds;
  // Without a time-out the sweep only notices a change of the limits (the Munin server runs before
  // the settings are read), so it never sleeps long.
  const Clock::duration timeout = IdleTimeout();
  if (timeout == Clock::duration::zero()) return milliseconds(1000);
  // A quarter of the time-out, within bounds: 1 s gives 250 ms, 2 s gives 500 ms, and 4 s or more
  // gives 1000 ms.
  return std::clamp<Clock::duration>(timeout / 4, milliseconds(50), milliseconds(1000));
}

bool ConnectionGate::ScreenPeer(asio::ip::tcp::socket& socket, const asio::ip::address& peer) {
  std::error_code error;
  if (!AdmitsPeer(peer)) {
    const std::string address = PeerText(peer);
    // Read before the close below, after which the socket has no local endpoint. If it fails, the
    // port reads 0 and the peer is refused all the same.
    const auto local = socket.local_endpoint(error);
    Warn("refused " + address,
         "Brindvel Warning: refused a connection to port " + std::to_string(local.port()) +
             " from " + address + ", which AllowedHosts does not list",
         ClientEvent::kRefusedPeer);
    ++Counters().refused;
    socket.close(error);
    return false;
  }
  ++Counters().accepted;
  return true;
}

bool ConnectionGate::AdmitsPeer(const asio::ip::address& peer) const {
  std::lock_guard lock(FLock);
  return FLimits.allowedHosts.Admits(peer);
}

void ConnectionGate::RetryAccept(const std::error_code& error, asio::ip::tcp::acceptor& acceptor,
                                 asio::steady_timer& backOff, std::function<void()> accept) {
  // Errors outside that short list go on to the back-off.
  if (ConcernsOneConnection(error)) return accept();
  const std::string port = PortText(acceptor);
  Warn("accept " + port, "Brindvel Warning: accepting connections on port " + port +
                             " failed: " + error.message() + "; trying again shortly");
  backOff.expires_after(kAcceptBackOff);
  backOff.async_wait([&acceptor, accept = std::move(accept)](const std::error_code& waitError) {
    // Closing the listener cancels the timer, which ends the wait with an error. A wait that had
    // already ended carries none, and the is_open test stops that one.
    if (!waitError && acceptor.is_open()) accept();
  });
}

void ConnectionGate::ClosedForUnreadOutput() {
  const std::string port = std::to_string(Counters().port.load());
  Warn("unread " + port,
       "Brindvel Warning: closed a connection to port " + port +
           " whose client left more than 1 MiB of replies unread",
       ClientEvent::kUnreadOutput);
}

void ConnectionGate::ClosedForOutputBudget() {
  const std::string port = std::to_string(Counters().port.load());
  Warn("budget " + port,
       "Brindvel Warning: closed the connection to port " + port +
           " that held the most unread replies: all clients together left more than "
           "MaxOutputBytes unread",
       ClientEvent::kUnreadOutput);
}

bool ConnectionGate::BeginHandshake(const asio::ip::address& peer) {
  // Counting first and testing the result keeps two threads from both taking the last place. With
  // 64 under way, a further one raises the count to 65, gives its place back and is refused; its
  // caller must not call EndHandshake, while one that got true must call it once.
  if (++FHandshakes <= kMaxHandshakes) return true;
  --FHandshakes;
  HandshakeFailed(peer, "too many TLS handshakes under way on the port");
  return false;
}

void ConnectionGate::HandshakeFailed(const asio::ip::address& peer, const std::string& reason) {
  ConnectionCounters& counters = Counters();
  ++counters.tlsHandshakeFailures;
  const std::string port = std::to_string(counters.port.load());
  // The subject names the peer, so one client that keeps failing does not silence the warnings
  // about others.
  Warn("tls " + PeerText(peer),
       "Brindvel Warning: TLS handshake with " + PeerText(peer) + " on port " + port +
           " failed: " + CutClientText(reason),
       ClientEvent::kTlsHandshake);
}

void ConnectionGate::AdmitOrDrop(const asio::ip::tcp::acceptor& acceptor,
                                 const std::function<void()>& admit) {
  // Nothing thrown by admit may leave here: the listener starts its next accept after this call
  // returns, and an exception would skip that and leave the socket accepting no more.
  try {
    admit();
  } catch (const std::exception& failure) {
    Dropped(failure.what(), acceptor);
  } catch (...) {
    Dropped("unknown failure", acceptor);
  }
}

void ConnectionGate::Dropped(const std::string& reason, const asio::ip::tcp::acceptor& acceptor) {
  const std::string port = PortText(acceptor);
  Warn("dropped " + port,
       "Brindvel Warning: dropped a new connection to port " + port + ": " + reason);
}

void ConnectionGate::Warn(const std::string& subject, const std::string& message,
                          std::optional<ClientEvent> clientEvent) {
  if (!FWarnings.Due(subject, Clock::now())) return;
  EventLog log;
  {
    std::lock_guard lock(FLock);
    // Copied so that a slow log does not hold up threads that need the limits, and so that
    // SetEventLog can replace the log while this call still uses its own copy.
    log = FLog;
  }
  if (!log) return;
  if (clientEvent) return LogClientEvent(*clientEvent, log, message, kSeverityWarning);
  log(message, kSeverityWarning);
}

}  // namespace brindvel
