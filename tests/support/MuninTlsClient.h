#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brindvel::testing {

// A Munin master's side of a connection as Munin's master reads it: plaintext lines up to
// STARTTLS, then a TLS client that takes one TLS record per read. Every wait is bounded (5 s).
class MuninTlsClient {
 public:
  // Connects to 127.0.0.1; throws when the connection fails.
  explicit MuninTlsClient(std::uint16_t port);
  ~MuninTlsClient();
  MuninTlsClient(const MuninTlsClient&) = delete;
  MuninTlsClient& operator=(const MuninTlsClient&) = delete;

  // False when not all of it could be sent.
  bool SendPlain(const std::string& text);
  // One line, byte by byte as the master reads before TLS; empty when the connection ends.
  std::string PlainLine();
  // The TLS handshake as the client, verifying the node against the CA file, with the client
  // certificate and key files (none when empty). False when it fails.
  bool Handshake(const std::string& caFile, const std::string& certificateFile = "",
                 const std::string& keyFile = "");
  // The serial of the certificate the node presented (see CertificateFacts.h); empty for none.
  std::string PeerSerial();
  bool SendTls(const std::string& text);
  // What one TLS read gives: one record's content; empty when the connection ends or fails.
  std::string Record();
  // The records up to and including the one that ends a Munin list (".\n"), or an empty one.
  std::vector<std::string> RecordsUntilDot();
  // Takes at most a few kilobytes into the system's buffer (see LoopbackClient).
  void NarrowReceiveBuffer();
  // Reads and drops until the connection ends; false when it stays open past the patience.
  bool SeesClose();

 private:
  int FSocket;
  SSL_CTX* FContext = nullptr;
  SSL* FTls = nullptr;
};

}  // namespace brindvel::testing
