#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/linux/LinuxFileIo.h"

namespace brindvel::testing {

// A blocking TCP client for loopback tests. Every wait is bounded, so a server that misbehaves
// fails the test instead of hanging it.
class LoopbackClient {
 public:
  static constexpr std::chrono::milliseconds kPatience{5000};

  // Connects to 127.0.0.1, or to ::1 when ipv6 is set; throws when the connection fails. An IPv4
  // client may come from another loopback address, such as 127.0.0.2.
  LoopbackClient(std::uint16_t port, bool ipv6 = false, const char* from = nullptr);
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  // Sends all of the text in one call (small texts leave as one segment).
  void Send(const std::string& text);
  // What one receive brings within the patience; empty on a timeout or a closed connection.
  std::string ReceiveSome();
  // Receives until the text ends with the terminator, the connection closes or the patience ends.
  std::string ReceiveUntil(const std::string& terminator);
  // Receives until that many bytes (or more) came, the connection closes or the patience ends.
  std::string ReceiveBytes(std::size_t count);
  // True when nothing arrives during the quiet period (and the connection stays open).
  bool StaysSilent(std::chrono::milliseconds quiet);
  // True when the server closes the connection (end of stream or reset) within the patience;
  // anything that arrives before is discarded.
  bool SeesClose();
  // Ends the connection with a reset instead of an orderly close.
  void Reset();
  // Acknowledges every segment at once instead of delaying the ACK, as a client that does not
  // wait on a peer's small writes does.
  void AckAtOnce() { FAckAtOnce = true; }
  // Takes at most a few kilobytes into the system's buffer, so that a server's large reply waits
  // in the server for a client that reads slowly.
  void NarrowReceiveBuffer();

 private:
  UniqueFd FSocket;
  bool FAckAtOnce = false;
};

// Whether this host can listen and connect on ::1.
bool HostHasIpv6Loopback();

// Whether a connection to the loopback port is refused (nothing listens).
bool ConnectionRefused(std::uint16_t port);

}  // namespace brindvel::testing
