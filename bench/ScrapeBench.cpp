// The agent's metrics endpoint against Debian's prometheus-node-exporter, side by side on this
// machine: scrapes of /metrics one after the other on one keep-alive connection each, with the
// latency of each (median and 99th percentile) and the server's CPU time per scrape (its user and
// system time from /proc, before and after). Prints both and the ratios node_exporter / agent.
//   scrape_bench --agent-port P --agent-pid PID --baseline-port P --baseline-pid PID
//                [--agent-runs N] [--baseline-runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "CpuTime.h"
#include "LoopbackClient.h"
#include "Percentile.h"

namespace {

using brindvel::testing::LoopbackClient;
using Clock = std::chrono::steady_clock;

struct Options {
  int agentPort = 0;
  int agentPid = 0;
  int baselinePort = 0;
  int baselinePid = 0;
  int agentRuns = 1000;
  int baselineRuns = 200;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  brindvel::bench::ReadOptions(argc, argv,
                               {{"--agent-port", &options.agentPort},
                                {"--agent-pid", &options.agentPid},
                                {"--baseline-port", &options.baselinePort},
                                {"--baseline-pid", &options.baselinePid},
                                {"--agent-runs", &options.agentRuns},
                                {"--baseline-runs", &options.baselineRuns}});
  return options;
}

// One whole answer, its length in bytes (0 when none came): the head, then as many body bytes as
// its Content-Length says, or chunks up to the last, empty one (node_exporter sends its page so).
// closing tells that the server ends the connection after it.
std::size_t ReceiveAnswer(LoopbackClient& client, bool& closing) {
  std::string received;
  for (;;) {
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
      const std::string head = received.substr(0, headEnd + 2);
      closing = head.find("Connection: close\r\n") != std::string::npos;
      const std::size_t field = head.find("Content-Length: ");
      if (field != std::string::npos) {
        const std::size_t length = std::strtoul(head.c_str() + field + 16, nullptr, 10);
        if (received.size() >= headEnd + 4 + length) return received.size();
      } else if (received.size() > headEnd + 4 && received.ends_with("\r\n0\r\n\r\n")) {
        return received.size();
      }
    }
    const std::string part = client.ReceiveSome();
    if (part.empty()) return 0;
    received += part;
  }
}

struct Figures {
  double medianUs = 0;
  double p99Us = 0;
  double cpuUsPerScrape = 0;
  std::size_t bytes = 0;
};

Figures Measure(int port, int pid, int runs) {
  auto client = std::make_unique<LoopbackClient>(static_cast<std::uint16_t>(port));
  const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<double> micros;
  Figures figures;
  const int warmup = std::max(1, runs / 20);
  double cpuBefore = 0;
  for (int run = 0; run < warmup + runs; ++run) {
    if (run == warmup) cpuBefore = brindvel::bench::ProcessCpuSeconds(pid);
    const auto start = Clock::now();
    client->Send(request);
    bool closing = false;
    figures.bytes = ReceiveAnswer(*client, closing);
    if (figures.bytes == 0) {
      std::fprintf(stderr, "No answer on port %d\n", port);
      std::exit(1);
    }
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    if (run >= warmup) micros.push_back(elapsed.count());
    // Keep-alive has its limit of requests per connection.
    if (closing) client = std::make_unique<LoopbackClient>(static_cast<std::uint16_t>(port));
  }
  figures.cpuUsPerScrape = (brindvel::bench::ProcessCpuSeconds(pid) - cpuBefore) * 1e6 / runs;
  figures.medianUs = brindvel::bench::Percentile(micros, 0.5);
  figures.p99Us = brindvel::bench::Percentile(micros, 0.99);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const Figures ours = Measure(options.agentPort, options.agentPid, options.agentRuns);
  const Figures theirs = Measure(options.baselinePort, options.baselinePid, options.baselineRuns);
  std::printf("%-22s %12s %12s %10s\n", "", "agent", "node_exporter", "ratio");
  std::printf("%-22s %12zu %12zu\n", "answer bytes", ours.bytes, theirs.bytes);
  std::printf("%-22s %12.0f %12.0f %9.1fx\n", "latency median (us)", ours.medianUs, theirs.medianUs,
              theirs.medianUs / ours.medianUs);
  std::printf("%-22s %12.0f %12.0f %9.1fx\n", "latency p99 (us)", ours.p99Us, theirs.p99Us,
              theirs.p99Us / ours.p99Us);
  std::printf("%-22s %12.0f %12.0f %9.1fx\n", "server CPU/scrape (us)", ours.cpuUsPerScrape,
              theirs.cpuUsPerScrape, theirs.cpuUsPerScrape / std::max(ours.cpuUsPerScrape, 1.0));
  std::printf(
      "targets: agent CPU per scrape at most 1/10 of node_exporter's, median under 5000 us\n");
  return 0;
}
