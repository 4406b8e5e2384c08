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

// One checker's exchange; false when it got no reply or an error reply.
bool Exchange(std::uint16_t port, const std::string& request) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  const timeval patience{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char reply[4096];
  const bool sent = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::send(s, request.data(), request.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(request.size());
  const ssize_t received = sent ? ::recv(s, reply, sizeof reply, 0) : -1;
  ::close(s);
  // An error text is no answer: the benchmark would be measuring the error path.
  return received > 0 &&
         std::string_view(reply, static_cast<std::size_t>(received)).find("ERROR") ==
             std::string_view::npos;
}

}  // namespace

LoadResult RunLoad(std::uint16_t port, const std::vector<std::string>& requests, int clients,
                   std::chrono::milliseconds duration) {
  std::atomic<std::uint64_t> answered{0};
  std::atomic<std::uint64_t> failed{0};
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + duration;
  std::vector<std::thread> threads;
  for (int client = 0; client < clients; ++client) {
    threads.emplace_back([&, client] {
      std::uint64_t ok = 0;
      std::uint64_t bad = 0;
      for (std::size_t next = client; std::chrono::steady_clock::now() < end; ++next) {
        (Exchange(port, requests[next % requests.size()]) ? ok : bad) += 1;
      }
      answered += ok;
      failed += bad;
    });
  }
  for (auto& thread : threads) thread.join();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {answered.load(), failed.load(), elapsed.count()};
}

}  // namespace brindvel::bench
