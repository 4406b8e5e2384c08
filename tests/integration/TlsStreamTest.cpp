#include "net/TlsStream.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "TestCertificates.h"
#include "net/TlsContext.h"

namespace brindvel {
namespace {

using namespace std::chrono_literals;

// A TLS client whose engine works on memory, so that the test decides how its records reach the
// socket: in pieces of a given size, cut short, or not at all. Every wait is bounded (5 s).
class PieceClient {
 public:
  PieceClient(std::uint16_t port, std::size_t piece, int receiveBuffer = 0)
      : FSocket(::socket(AF_INET, SOCK_STREAM, 0)), FPiece(piece) {
    const int on = 1;
    ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const timeval patience{5, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (receiveBuffer > 0) {
      ::setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect");
    }
    SSL_CTX_load_verify_locations(FContext, (testing::TestCertificates() + "ca.pem").c_str(),
                                  nullptr);
    SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
    FTls = SSL_new(FContext);
    SSL_set_bio(FTls, FIn, FOut);
    SSL_set_connect_state(FTls);
  }
  ~PieceClient() {
    SSL_free(FTls);
    SSL_CTX_free(FContext);
    if (FSocket >= 0) ::close(FSocket);
  }

  // What the engine has to send, as it is.
  std::string Outgoing() {
    std::string bytes(BIO_ctrl_pending(FOut), '\0');
    BIO_read(FOut, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
  }
  // The bytes, one piece a send (each its own segment).
  void SendRaw(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += FPiece) {
      ASSERT_GT(::send(FSocket, bytes.data() + at, std::min(FPiece, bytes.size() - at), 0), 0);
      if (FPiece < bytes.size()) std::this_thread::sleep_for(100us);
    }
  }
  bool Handshake() {
    for (;;) {
      const int result = SSL_do_handshake(FTls);
      SendRaw(Outgoing());
      if (result == 1) return true;
      if (SSL_get_error(FTls, result) != SSL_ERROR_WANT_READ || !Receive()) return false;
    }
  }
  void Send(const std::string& text) {
    SSL_write(FTls, text.data(), static_cast<int>(text.size()));
    SendRaw(Outgoing());
  }
  // Until that many bytes came or the connection ended.
  std::string Read(std::size_t count) {
    std::string text;
    char chunk[16384];
    while (text.size() < count) {
      const int got = SSL_read(FTls, chunk, sizeof chunk);
      if (got > 0) {
        text.append(chunk, got);
        continue;
      }
      if (SSL_get_error(FTls, got) != SSL_ERROR_WANT_READ || !Receive()) break;
    }
    return text;
  }
  // Half of the ClientHello, and no more.
  void SendHalfOfTheFirstFlight() {
    SSL_do_handshake(FTls);
    const std::string hello = Outgoing();
    SendRaw(hello.substr(0, hello.size() / 2));
  }
  void Shutdown() {
    SSL_shutdown(FTls);
    SendRaw(Outgoing());
  }
  // Ends the connection: with a FIN, or with a reset.
  void Close(bool reset) {
    if (reset) {
      const linger now{1, 0};
      ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::close(FSocket);
    FSocket = -1;
  }

 private:
  bool Receive() {
    char chunk[4096];
    const ssize_t got = ::recv(FSocket, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    BIO_write(FIn, chunk, static_cast<int>(got));
    return true;
  }

  int FSocket;
  const std::size_t FPiece;
  SSL_CTX* FContext = SSL_CTX_new(TLS_client_method());
  SSL* FTls = nullptr;
  BIO* FIn = BIO_new(BIO_s_mem());
  BIO* FOut = BIO_new(BIO_s_mem());
};

// The server's end of one connection on a loop thread of its own, with the node's certificate.
class TlsStreamTest : public ::testing::Test {
 protected:
  TlsStreamTest() {
    const std::string& directory = testing::TestCertificates();
    const TlsFiles files{directory + "node.pem", directory + "node.key", directory + "ca.pem"};
    tls = MakeTlsContexts({files, MuninTls::kDisabled, MetricsTls::kOff, RequestTls::kOn}).request;
    loop = std::thread([this] { context.run(); });
  }
  ~TlsStreamTest() override {
    keepRunning.reset();
    // What still waits ends with operation_aborted.
    asio::post(context, [this] {
      acceptor.close();
      server.reset();
    });
    loop.join();
  }

  // Accepts the next connection and starts the handshake on the loop; the future tells how it
  // ended, with the reason the agent would give for a failure.
  std::future<std::string> AcceptAndHandshake() {
    auto ended = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = ended->get_future();
    acceptor.async_accept(
        [this, ended](const std::error_code& error, asio::ip::tcp::socket socket) {
          if (error) return ended->set_value(error.message());
          server = std::make_unique<TlsStream>(std::move(socket), *tls);
          server->async_handshake([this, ended](const std::error_code& failed) {
            ended->set_value(failed ? TlsHandshakeFailure(*server, failed) : "");
          });
        });
    return future;
  }

  // Reads on the loop until the text ends with the terminator or the stream fails; the future
  // gives what came and how reading ended.
  std::future<std::pair<std::string, std::error_code>> ReadUntil(std::string terminator) {
    auto ended = std::make_shared<std::promise<std::pair<std::string, std::error_code>>>();
    auto future = ended->get_future();
    asio::post(context, [this, ended, terminator] { ReadMore(ended, terminator, {}); });
    return future;
  }

  void ReadMore(std::shared_ptr<std::promise<std::pair<std::string, std::error_code>>> ended,
                std::string terminator, std::string text) {
    server->async_read_some(asio::buffer(chunk),
                            [this, ended, terminator, text = std::move(text)](
                                const std::error_code& error, std::size_t count) mutable {
                              text.append(chunk.data(), count);
                              if (error || text.ends_with(terminator))
                                return ended->set_value({text, error});
                              ReadMore(ended, terminator, std::move(text));
                            });
  }

  std::future<std::error_code> Write(std::shared_ptr<const std::string> text) {
    auto ended = std::make_shared<std::promise<std::error_code>>();
    auto future = ended->get_future();
    asio::post(context, [this, ended, text] {
      asio::async_write(
          *server, asio::buffer(*text),
          [ended, text](const std::error_code& error, std::size_t) { ended->set_value(error); });
    });
    return future;
  }

  std::uint16_t Port() const { return acceptor.local_endpoint().port(); }

  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning =
      asio::make_work_guard(context);
  asio::ip::tcp::acceptor acceptor{context, {asio::ip::address_v4::loopback(), 0}};
  std::shared_ptr<asio::ssl::context> tls;
  std::unique_ptr<TlsStream> server;
  std::array<char, 4096> chunk{};
  std::thread loop;
};

// Records that arrive a byte at a time, the handshake's and the data's both ways and the
// client's close_notify, are put together whole.
TEST_F(TlsStreamTest, RecordsInOneBytePiecesMakeTheHandshakeTheDataAndTheCleanEnd) {
  auto handshake = AcceptAndHandshake();
  PieceClient client(Port(), 1);
  ASSERT_TRUE(client.Handshake());
  ASSERT_EQ(handshake.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(handshake.get(), "");
  auto request = ReadUntil("\n");
  client.Send("fetch cpu\n");
  ASSERT_EQ(request.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(request.get(), std::make_pair(std::string("fetch cpu\n"), std::error_code()));
  auto written = Write(std::make_shared<const std::string>("user.value 1\n.\n"));
  EXPECT_EQ(client.Read(15), "user.value 1\n.\n");
  ASSERT_EQ(written.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(written.get());
  auto end = ReadUntil("never");
  client.Shutdown();
  ASSERT_EQ(end.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(end.get().second, asio::error::eof);
}

// A client that goes away within its first flight, with a FIN or a reset, ends the handshake
// with the reason the agent names for it.
TEST_F(TlsStreamTest, AClientThatGoesAwayMidHandshakeEndsItWithThatReason) {
  for (const bool reset : {false, true}) {
    auto handshake = AcceptAndHandshake();
    PieceClient client(Port(), 16);
    client.SendHalfOfTheFirstFlight();
    std::this_thread::sleep_for(20ms);
    client.Close(reset);
    ASSERT_EQ(handshake.wait_for(5s), std::future_status::ready) << reset;
    EXPECT_EQ(handshake.get(), "the client closed the connection during the handshake") << reset;
  }
}

// A reply of many records to a client that reads slowly through a small buffer arrives whole and
// in order, while a read waits on the same stream and then takes the client's next line.
TEST_F(TlsStreamTest, ALargeReplyReachesASlowReaderWholeWhileAReadWaits) {
  auto handshake = AcceptAndHandshake();
  PieceClient client(Port(), 16384, 4096);
  ASSERT_TRUE(client.Handshake());
  ASSERT_EQ(handshake.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(handshake.get(), "");
  auto reply = std::make_shared<std::string>();
  for (int i = 0; reply->size() < 2 * 1024 * 1024; ++i) *reply += std::to_string(i) + ',';
  auto next = ReadUntil("\n");
  auto written = Write(reply);
  // The server finds the socket full and waits, part of a record sent.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(client.Read(reply->size()) == *reply);
  ASSERT_EQ(written.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(written.get());
  client.Send("quit\n");
  ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(next.get().first, "quit\n");
}

}  // namespace
}  // namespace brindvel
