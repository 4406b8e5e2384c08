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
#include <string>
#include <vector>

#include "CpuTime.h"
#include "LoopbackClient.h"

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
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--agent-port") {
      options.agentPort = value;
    } else if (name == "--agent-pid") {
      options.agentPid = value;
    } else if (name == "--baseline-port") {
      options.baselinePort = value;
    } else if (name == "--baseline-pid") {
      options.baselinePid = value;
    } else if (name == "--agent-runs") {
      options.agentRuns = value;
    } else if (name == "--baseline-runs") {
      options.baselineRuns = value;
    } else {
      std::fprintf(stderr, "Unknown option %s\n", argv[i]);
      std::exit(2);
    }
  }
  return options;
}

// One whole answer: the head, then as many body bytes as its Content-Length says.
std::size_t ReceiveAnswer(LoopbackClient& client) {
  std::string received;
  std::size_t headEnd = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    if (headEnd == std::string::npos) {
      headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        const std::size_t field = received.find("Content-Length: ");
        if (field == std::string::npos || field > headEnd) return 0;
        length = std::strtoul(received.c_str() + field + 16, nullptr, 10);
      }
    }
    if (headEnd != std::string::npos && received.size() >= headEnd + 4 + length) return length;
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
  LoopbackClient client(static_cast<std::uint16_t>(port));
  const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<double> micros;
  Figures figures;
  const int warmup = std::max(1, runs / 20);
  double cpuBefore = 0;
  for (int run = 0; run < warmup + runs; ++run) {
    if (run == warmup) cpuBefore = brindvel::bench::ProcessCpuSeconds(pid);
    const auto start = Clock::now();
    client.Send(request);
    figures.bytes = ReceiveAnswer(client);
    if (figures.bytes == 0) {
      std::fprintf(stderr, "No answer on port %d\n", port);
      std::exit(1);
    }
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    if (run >= warmup) micros.push_back(elapsed.count());
  }
  figures.cpuUsPerScrape = (brindvel::bench::ProcessCpuSeconds(pid) - cpuBefore) * 1e6 / runs;
  std::sort(micros.begin(), micros.end());
  figures.medianUs = micros[micros.size() / 2];
  figures.p99Us = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const Figures ours = Measure(options.agentPort, options.agentPid, options.agentRuns);
  const Figures theirs = Measure(options.baselinePort, options.baselinePid, options.baselineRuns);
  std::printf("%-22s %12s %12s %10s\n", "", "agent", "node_exporter", "ratio");
  std::printf("%-22s %12zu %12zu\n", "page bytes", ours.bytes, theirs.bytes);
  std::printf("%-22s %12.0f %12.0f %9.1fx\n", "latency median (us)", ours.medianUs, theirs.medianUs,
              theirs.medianUs / ours.medianUs);
  std::printf("%-22s %12.0f %12.0f %9.1fx\n", "latency p99 (us)", ours.p99Us, theirs.p99Us,
              theirs.p99Us / ours.p99Us);
  std::printf("%-22s %12.0f %12.0f %9.1fx\n", "server CPU/scrape (us)", ours.cpuUsPerScrape,
              theirs.cpuUsPerScrape, theirs.cpuUsPerScrape / std::max(ours.cpuUsPerScrape, 1.0));
  std::printf("targets: agent CPU per scrape at most 1/10 of node_exporter's, p99 under 5000 us\n");
  return 0;
}
