// Many checkers at once against a running agent, as a monitoring server schedules them: each opens
// its own connection at the same moment and sends one request of a mix with request 8 in it.
// Prints per-request p50/p99/max and failures; with --munin-port also times Munin fetches of a
// plug-in, one alone and five at once. Loopback only; every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchOptions.h"
#include "Percentile.h"

namespace {

using Clock = std::chrono::steady_clock;

// A checker gives up after this, as check_nt does by default.
constexpr int kCheckerTimeoutMs = 10000;

struct Options {
  int port = 1248;
  int muninPort = 0;
  std::string plugin = "ten";
  std::string password = "Plim";
  std::vector<int> checkers = {1, 20, 100};
};

int Connect(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

// Receives until the text ends with the terminator (or, without one, until the first bytes come);
// empty on a timeout or a close.
std::string Receive(int socket, const std::string& terminator, Clock::time_point deadline) {
  std::string received;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{socket, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    received.append(buffer, static_cast<std::size_t>(got));
    if (terminator.empty() || received.ends_with(terminator)) return received;
  }
}

// Milliseconds from the send to the reply; negative for a failure (no reply in time, an error).
double Ask(int port, const std::string& request) {
  const auto start = Clock::now();
  const int socket = Connect(port);
  if (socket < 0) return -1;
  ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
  const std::string reply =
      Receive(socket, "", start + std::chrono::milliseconds(kCheckerTimeoutMs));
  ::close(socket);
  if (reply.empty() || reply.starts_with("ERROR")) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  std::vector<double> ms;
  int failures = 0;
};

void Print(const std::string& what, const Figures& figures) {
  std::printf("  %-28s n=%-4zu p50 %8.1f ms  p99 %8.1f ms  max %8.1f ms  failures %d\n",
              what.c_str(), figures.ms.size() + static_cast<std::size_t>(figures.failures),
              brindvel::bench::Percentile(figures.ms, 0.5),
              brindvel::bench::Percentile(figures.ms, 0.99),
              figures.ms.empty() ? 0 : *std::max_element(figures.ms.begin(), figures.ms.end()),
              figures.failures);
}

// Every checker sends its request at the same moment; a request-1 probe asks every 20 ms
// meanwhile, starting 0.2 s in.
void CheckersAtOnce(const Options& options, int count, const std::vector<std::string>& mix) {
  std::map<std::string, Figures> byRequest;
  std::vector<double> results(static_cast<std::size_t>(count));
  std::atomic<bool> go{false};
  std::atomic<int> running{count};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      results[static_cast<std::size_t>(i)] =
          Ask(options.port, options.password + mix[static_cast<std::size_t>(i) % mix.size()]);
      --running;
    });
  }
  Figures probe;
  std::thread prober([&] {
    while (!go) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while (running > 0) {
      const double ms = Ask(options.port, options.password + "&1");
      if (ms < 0) {
        ++probe.failures;
      } else {
        probe.ms.push_back(ms);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  go = true;
  for (std::thread& thread : threads) thread.join();
  prober.join();
  Figures all;
  for (int i = 0; i < count; ++i) {
    const std::string& request = mix[static_cast<std::size_t>(i) % mix.size()];
    const std::string name = "request " + request.substr(1, request.find('&', 1) - 1);
    const double ms = results[static_cast<std::size_t>(i)];
    for (Figures* figures : {&byRequest[name], &all}) {
      if (ms < 0) {
        ++figures->failures;
      } else {
        figures->ms.push_back(ms);
      }
    }
  }
  for (const auto& [name, figures] : byRequest) Print(name, figures);
  Print("all", all);
  Print("request 1 probe meanwhile", probe);
  // An agent that serves one request at a time still owes the requests given up on: the next
  // round starts once it answers again.
  const auto patience = Clock::now() + std::chrono::seconds(120);
  while (Ask(options.port, options.password + "&1") < 0 && Clock::now() < patience) {
  }
}

double Fetch(int port, const std::string& plugin) {
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(kCheckerTimeoutMs);
  const int socket = Connect(port);
  if (socket < 0) return -1;
  const bool greeted = !Receive(socket, "\r\n", deadline).empty();
  const auto asked = Clock::now();
  const std::string command = "fetch " + plugin + "\n";
  ::send(socket, command.data(), command.size(), MSG_NOSIGNAL);
  const std::string reply = Receive(socket, "\n.\n", deadline);
  ::close(socket);
  if (!greeted || reply.empty()) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
}

void MuninFetches(const Options& options) {
  std::printf("Munin fetch %s\n", options.plugin.c_str());
  for (int count : {1, 5}) {
    std::vector<double> results(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        results[static_cast<std::size_t>(i)] = Fetch(options.muninPort, options.plugin);
      });
    }
    for (std::thread& thread : threads) thread.join();
    Figures figures;
    for (const double ms : results) {
      if (ms < 0) {
        ++figures.failures;
      } else {
        figures.ms.push_back(ms);
      }
    }
    Print(std::to_string(count) + " at once", figures);
  }
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  std::string checkers;
  brindvel::bench::ReadOptions(argc, argv,
                               {{"--port", &options.port},
                                {"--munin-port", &options.muninPort},
                                {"--plugin", &options.plugin},
                                {"--password", &options.password},
                                {"--checkers", &checkers}});
  if (!checkers.empty()) {
    options.checkers.clear();
    for (std::size_t at = 0; at < checkers.size(); at = checkers.find(',', at) + 1) {
      options.checkers.push_back(std::atoi(checkers.c_str() + at));
      if (checkers.find(',', at) == std::string::npos) break;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::vector<std::string> onlyCounters = {"&8&\\Processor(_Total)\\% Processor Time"};
  const std::vector<std::string> mix = {"&8&\\Processor(_Total)\\% Processor Time",
                                        "&1",
                                        "&2&5",
                                        "&3",
                                        "&4&C",
                                        "&7",
                                        "&8&\\Memory\\Available Bytes",
                                        "&9&/etc/hostname",
                                        "&10&Processor"};
  for (const int count : options.checkers) {
    std::printf("%d checker(s) at once, request 8 only\n", count);
    CheckersAtOnce(options, count, onlyCounters);
    std::printf("%d checker(s) at once, mixed requests\n", count);
    CheckersAtOnce(options, count, mix);
  }
  if (options.muninPort != 0) MuninFetches(options);
  return 0;
}
