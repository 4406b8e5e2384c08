// The agent's Munin port against Debian's munin-node, side by side on this machine: latency of
// "fetch cpu", "fetch df" and "list" over one connection (median and 99th percentile), and new
// connections per second, each one greeted, fetching cpu and quitting. Prints the figures of both
// and the ratios munin-node / agent.
//   munin_bench --agent-port 4949 --baseline-port 14949 [--agent-runs N] [--baseline-runs N]
//               [--seconds S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "LoopbackClient.h"
#include "Percentile.h"
#include "lib/SettingNames.h"

namespace {

using brindvel::testing::LoopbackClient;
using Clock = std::chrono::steady_clock;

struct Options {
  int agentPort = brindvel::kMuninPort;
  int baselinePort = 14949;
  int agentRuns = 2000;
  int baselineRuns = 100;
  double seconds = 5;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  brindvel::bench::ReadOptions(argc, argv,
                               {{"--agent-port", &options.agentPort},
                                {"--baseline-port", &options.baselinePort},
                                {"--agent-runs", &options.agentRuns},
                                {"--baseline-runs", &options.baselineRuns},
                                {"--seconds", &options.seconds}});
  return options;
}

struct Latency {
  double medianUs = 0;
  double p99Us = 0;
};

// The reply to a command is complete at its terminator: "list" ends with its line, "fetch" with
// the "." line.
const char* Terminator(const std::string& command) {
  return command == "list" ? "\n" : ".\n";
}

Latency MeasureLatency(std::uint16_t port, const std::string& command, int runs,
                       bool ackAtOnce = false) {
  LoopbackClient client(port);
  if (ackAtOnce) client.AckAtOnce();
  client.ReceiveUntil("\n");
  std::vector<double> micros;
  const int warmup = std::max(1, runs / 20);
  for (int run = 0; run < warmup + runs; ++run) {
    const auto start = Clock::now();
    client.Send(command + "\n");
    if (client.ReceiveUntil(Terminator(command)).empty()) {
      std::fprintf(stderr, "No reply to %s on port %u\n", command.c_str(), port);
      std::exit(1);
    }
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    if (run >= warmup) micros.push_back(elapsed.count());
  }
  client.Send("quit\n");
  return {brindvel::bench::Percentile(micros, 0.5), brindvel::bench::Percentile(micros, 0.99)};
}

// Connections per second, one after the other: connect, greeting, "fetch cpu", "quit", close.
double MeasureConnections(std::uint16_t port, double seconds) {
  const auto start = Clock::now();
  const auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  int connections = 0;
  while (Clock::now() < end) {
    LoopbackClient client(port);
    client.ReceiveUntil("\n");
    client.Send("fetch cpu\n");
    client.ReceiveUntil(".\n");
    client.Send("quit\n");
    if (!client.SeesClose()) {
      std::fprintf(stderr, "Port %u did not close after quit\n", port);
      std::exit(1);
    }
    ++connections;
  }
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  return connections / elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const auto agent = static_cast<std::uint16_t>(options.agentPort);
  const auto baseline = static_cast<std::uint16_t>(options.baselinePort);

  std::printf("%-10s %24s %24s %10s\n", "", "agent (median / p99)", "munin-node (median / p99)",
              "ratio");
  for (const std::string command : {"fetch cpu", "fetch df", "list"}) {
    const Latency ours = MeasureLatency(agent, command, options.agentRuns);
    const Latency theirs = MeasureLatency(baseline, command, options.baselineRuns);
    std::printf("%-10s %11.0f / %7.0f us %14.0f / %7.0f us %9.0fx\n", command.c_str(),
                ours.medianUs, ours.p99Us, theirs.medianUs, theirs.p99Us,
                theirs.medianUs / ours.medianUs);
  }
  // munin-node writes a reply in pieces, which a delayed ACK holds up: a client that acknowledges
  // at once measures what each side itself costs.
  const Latency oursAcked = MeasureLatency(agent, "list", options.agentRuns, true);
  const Latency theirsAcked = MeasureLatency(baseline, "list", options.baselineRuns, true);
  std::printf("%-10s %11.0f / %7.0f us %14.0f / %7.0f us %9.2fx\n", "list, ack", oursAcked.medianUs,
              oursAcked.p99Us, theirsAcked.medianUs, theirsAcked.p99Us,
              theirsAcked.medianUs / oursAcked.medianUs);
  const double ours = MeasureConnections(agent, options.seconds);
  const double theirs = MeasureConnections(baseline, options.seconds);
  std::printf("%-10s %17.0f conn/s %19.0f conn/s %9.0fx\n", "connect", ours, theirs, ours / theirs);
  std::printf(
      "targets: fetch at least 50x faster, at least 100x the connections per second, list with a "
      "client that acknowledges at once at least 1.0x\n");
  return 0;
}
