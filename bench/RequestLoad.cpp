#include "RequestLoad.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string_view>
#include <thread>

namespace brindvel::bench {
namespace {

// A connection to the port with a one-second patience for replies; -1 when it fails.
int Connect(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  const timeval patience{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
  ::close(s);
  return -1;
}

// One request on the connection; false when it got no reply or an error reply.
bool Exchange(int s, const std::string& request) {
  char reply[4096];
  const bool sent = ::send(s, request.data(), request.size(), MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(request.size());
  const ssize_t received = sent ? ::recv(s, reply, sizeof reply, 0) : -1;
  // An error text is no answer: the benchmark would be measuring the error path.
  return received > 0 &&
         std::string_view(reply, static_cast<std::size_t>(received)).find("ERROR") ==
             std::string_view::npos;
}

// One checker's exchange on a connection of its own.
bool ExchangeOnNewConnection(std::uint16_t port, const std::string& request) {
  const int s = Connect(port);
  if (s < 0) return false;
  const bool answered = Exchange(s, request);
  ::close(s);
  return answered;
}

}  // namespace

LoadResult RunLoad(std::uint16_t port, const std::vector<std::string>& requests, int clients,
                   std::chrono::milliseconds duration, Connections connections) {
  std::atomic<std::uint64_t> answered{0};
  std::atomic<std::uint64_t> failed{0};
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + duration;
  std::vector<std::thread> threads;
  for (int client = 0; client < clients; ++client) {
    threads.emplace_back([&, client] {
      std::uint64_t ok = 0;
      std::uint64_t bad = 0;
      const int kept = connections == Connections::kKeptAlive ? Connect(port) : -1;
      for (std::size_t next = client; std::chrono::steady_clock::now() < end; ++next) {
        const std::string& request = requests[next % requests.size()];
        const bool replied = connections == Connections::kKeptAlive
                                 ? kept >= 0 && Exchange(kept, request)
                                 : ExchangeOnNewConnection(port, request);
        (replied ? ok : bad) += 1;
        // A kept connection that failed stays failed: counting on would only spin.
        if (!replied && connections == Connections::kKeptAlive) break;
      }
      if (kept >= 0) ::close(kept);
      answered += ok;
      failed += bad;
    });
  }
  for (auto& thread : threads) thread.join();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {answered.load(), failed.load(), elapsed.count()};
}

}  // namespace brindvel::bench
