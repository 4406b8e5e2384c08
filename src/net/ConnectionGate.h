#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "eventlog/ClientEvents.h"
#include "net/ConnectionLimits.h"
#include "net/ConnectionTable.h"
#include "net/WarningLimiter.h"
#include "shared/ConnectionCounters.h"

namespace brindvel {

// The rules that every server of the agent applies to its connections: the allow list checked at
// accept, the cap and the idle time-out (through its table), and a back-off after a
// failed accept. Warnings go to the event log at most once a minute per subject; what happens to
// the connections goes to the port's counters. Safe from every thread; the limits may change while
// the server runs.
class ConnectionGate {
 public:
  using Clock = ConnectionTable::Clock;
  // Writes an event (message, severity) and never throws: the connection goes on either way.
  using EventLog = std::function<void(const std::string& message, int severity)>;

  static constexpr std::chrono::milliseconds kAcceptBackOff{250};

  ConnectionGate() { FTable.CountOpenIn(FOwnCounters.open); }

  // Peers that the new allow list refuses are closed too, by the hook that the listener sets.
  void SetLimits(ConnectionLimits limits);
  void OnNewLimits(std::function<void()> hook);
  // Whether the allow list refuses the peer.
  bool Refuses(const asio::ip::address& peer) const;
  void SetEventLog(EventLog log);
  // Where the port's connections are counted from now on (by default, counters of its own). Set
  // before the server opens; the counters must outlive it.
  void SetCounters(ConnectionCounters& counters);
  ConnectionCounters& Counters() { return *FCounters.load(); }

  // Whether the peer may stay; a refused one is closed at once, without a byte. Both are counted.
  bool ScreenPeer(asio::ip::tcp::socket& socket, const asio::ip::address& peer);
  // After a failed accept: accepts again at once when the failure concerned only the connection
  // being accepted; else (out of descriptors or buffers, where accepting again at once would only
  // spin) warns and accepts again after a back-off on the timer, if the acceptor is still open.
  void RetryAccept(const std::error_code& error, asio::ip::tcp::acceptor& acceptor,
                   asio::steady_timer& backOff, std::function<void()> accept);
  // A client left more replies unread than a connection may hold, and is closed: warns.
  void ClosedForUnreadOutput();
  // The output all clients leave unread passed the agent's budget, and this port's connection
  // holding the most is closed: warns.
  void ClosedForOutputBudget();
  // A TLS handshake may start while fewer than kMaxHandshakes are under way on the port; the one
  // that may not is counted as failed, with a warning. Each one begun ends once.
  static constexpr std::size_t kMaxHandshakes = 64;
  bool BeginHandshake(const asio::ip::address& peer);
  void EndHandshake() { --FHandshakes; }
  // A TLS handshake with the peer failed (plaintext on a TLS port, a certificate refused, a
  // handshake cut short or too slow): counts it and warns, naming the peer and the reason.
  void HandshakeFailed(const asio::ip::address& peer, const std::string& reason);
  // Runs the admission of a new connection: a failure in it (no thread, no memory) drops that
  // connection only, with a warning, and the server goes on accepting.
  void AdmitOrDrop(const asio::ip::tcp::acceptor& acceptor, const std::function<void()>& admit);

  ConnectionTable& Table() { return FTable; }
  std::size_t MaxConnections() const;
  std::vector<asio::ip::address> ListenAddresses() const;
  // Zero when connections never time out.
  Clock::duration IdleTimeout() const;
  // How often to look for idle connections: often enough that none stays much past its time.
  Clock::duration SweepInterval() const;

 private:
  bool AdmitsPeer(const asio::ip::address& peer) const;
  // A warning a client caused is also held to the rate of its kind of event.
  void Warn(const std::string& subject, const std::string& message,
            std::optional<ClientEvent> clientEvent = std::nullopt);
  void Dropped(const std::string& reason, const asio::ip::tcp::acceptor& acceptor);

  mutable std::mutex FLock;
  ConnectionLimits FLimits;
  EventLog FLog;
  std::function<void()> FOnNewLimits;
  ConnectionTable FTable;
  WarningLimiter FWarnings;
  ConnectionCounters FOwnCounters;
  std::atomic<std::size_t> FHandshakes{0};
  std::atomic<ConnectionCounters*> FCounters{&FOwnCounters};
};

}  // namespace brindvel
