/*
 * Drives one loopback TCP connection with blocking calls, first in plain text through send and
 * recv, then, once Handshake has put an OpenSSL client on the same descriptor, through SSL_write
 * and SSL_read. SendPlain and PlainLine belong before Handshake; SendTls, Record, RecordsUntilDot
 * and PeerSerial need the FTls it creates. SeesClose reads the raw descriptor, so it works in
 * either phase.
 */
#include "MuninTlsClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "CertificateFacts.h"

namespace brindvel::testing {

MuninTlsClient::MuninTlsClient(std::uint16_t port) : FSocket(socket(AF_INET, SOCK_STREAM, 0)) {
  // Set before connect, because on Linux the send timeout bounds the connect as well.
  const timeval patience{5, 0};
  setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  setsockopt(FSocket, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    close(FSocket);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
}

MuninTlsClient::~MuninTlsClient() {
  // SSL_set_fd leaves the descriptor to its owner, so SSL_free does not close it and the
  // destructor must.
  if (FTls) SSL_free(FTls);
  if (FContext) SSL_CTX_free(FContext);
  close(FSocket);
}

bool MuninTlsClient::SendPlain(const std::string& text) {
  return send(FSocket, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string MuninTlsClient::PlainLine() {
  std::string line;
  char c = 0;
  // Reading past the newline would take bytes that the TLS handshake has to find in the socket.
  while (recv(FSocket, &c, 1, 0) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

bool MuninTlsClient::Handshake(const std::string& caFile, const std::string& certificateFile,
                               const std::string& keyFile) {
  FContext = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(FContext, caFile.c_str(), nullptr);
  SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
  // These go into the context before SSL_new, which copies the certificate settings into the
  // connection.
  if (!certificateFile.empty()) {
    SSL_CTX_use_certificate_file(FContext, certificateFile.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(FContext, keyFile.c_str(), SSL_FILETYPE_PEM);
  }
  FTls = SSL_new(FContext);
  SSL_set_fd(FTls, FSocket);
  return SSL_connect(FTls) == 1;
}

bool MuninTlsClient::SendTls(const std::string& text) {
  return SSL_write(FTls, text.data(), static_cast<int>(text.size())) ==
         static_cast<int>(text.size());
}

std::string MuninTlsClient::PeerSerial() {
  X509* certificate = SSL_get1_peer_certificate(FTls);
  const std::string serial = SerialOf(certificate);
  X509_free(certificate);
  return serial;
}

std::string MuninTlsClient::Record() {
  std::string buffer(64 * 1024, '\0');
  const int got = SSL_read(FTls, buffer.data(), static_cast<int>(buffer.size()));
  buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return buffer;
}

std::vector<std::string> MuninTlsClient::RecordsUntilDot() {
  std::vector<std::string> records;
  // The dot must be a record of its own: "a\n" then ".\n" gives two entries, while "a\n.\n" in one
  // record reads on. An empty record ends the loop too, or a dead connection would spin here.
  while (records.empty() || (records.back() != ".\n" && !records.back().empty())) {
    records.push_back(Record());
  }
  return records;
}

void MuninTlsClient::NarrowReceiveBuffer() {
  const int bytes = 32768;
  setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool MuninTlsClient::SeesClose() {
  char buffer[256];
  ssize_t got = 0;
  while ((got = recv(FSocket, buffer, sizeof buffer, 0)) > 0) {
  }
  // EAGAIN is the receive timeout running out with the connection still open; another error, such
  // as a reset, counts as closed.
  return got == 0 || errno != EAGAIN;
}

}  // namespace brindvel::testing
