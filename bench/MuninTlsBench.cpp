// The agent's Munin port against Debian's munin-node with TLS on both sides, as Munin's master
// speaks it (STARTTLS, then one TLS record per line): latency of "fetch cpu", "fetch df" and
// "list" over one TLS session (median and 99th percentile), and new TLS connections per second,
// each one greeted, STARTTLS, handshake, "fetch cpu" and "quit". Prints both sides' figures and
// the ratios munin-node / agent.
//   munin_tls_bench --ca FILE --agent-port 4949 --baseline-port 14949 [--agent-runs N]
//                   [--baseline-runs N] [--seconds S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "MuninTlsClient.h"
#include "Percentile.h"
#include "lib/SettingNames.h"

namespace {

using brindvel::testing::MuninTlsClient;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string ca;
  int agentPort = brindvel::kMuninPort;
  int baselinePort = 14949;
  int agentRuns = 2000;
  int baselineRuns = 100;
  double seconds = 5;
};

struct Latency {
  double medianUs = 0;
  double p99Us = 0;
};

[[noreturn]] void Fail(const char* what, std::uint16_t port) {
  std::fprintf(stderr, "%s on port %u\n", what, port);
  std::exit(1);
}

// A client inside TLS with the node, its greeting read.
std::unique_ptr<MuninTlsClient> Session(std::uint16_t port, const std::string& ca) {
  auto client = std::make_unique<MuninTlsClient>(port);
  client->PlainLine();
  if (!client->SendPlain("STARTTLS\n") || client->PlainLine() != "TLS OK\n") {
    Fail("No TLS OK", port);
  }
  if (!client->Handshake(ca)) Fail("The TLS handshake failed", port);
  return client;
}

// The reply has come: "list" is one line (which a node may write in more than one record), a
// fetch ends with its "." line.
void ReadReply(MuninTlsClient& client, const std::string& command, std::uint16_t port) {
  if (command != "list") {
    if (client.RecordsUntilDot().back() != ".\n") Fail("No reply", port);
    return;
  }
  for (std::string record; !record.ends_with('\n');) {
    record = client.Record();
    if (record.empty()) Fail("No reply", port);
  }
}

Latency MeasureLatency(std::uint16_t port, const std::string& ca, const std::string& command,
                       int runs) {
  const auto client = Session(port, ca);
  std::vector<double> micros;
  const int warmup = std::max(1, runs / 20);
  for (int run = 0; run < warmup + runs; ++run) {
    const auto start = Clock::now();
    client->SendTls(command + "\n");
    ReadReply(*client, command, port);
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    if (run >= warmup) micros.push_back(elapsed.count());
  }
  return {brindvel::bench::Percentile(micros, 0.5), brindvel::bench::Percentile(micros, 0.99)};
}

double MeasureConnections(std::uint16_t port, const std::string& ca, double seconds) {
  const auto start = Clock::now();
  const auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  int connections = 0;
  while (Clock::now() < end) {
    const auto client = Session(port, ca);
    client->SendTls("fetch cpu\n");
    ReadReply(*client, "fetch cpu", port);
    client->SendTls("quit\n");
    if (!client->SeesClose()) Fail("No close after quit", port);
    ++connections;
  }
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  return connections / elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  brindvel::bench::ReadOptions(argc, argv,
                               {{"--ca", &options.ca},
                                {"--agent-port", &options.agentPort},
                                {"--baseline-port", &options.baselinePort},
                                {"--agent-runs", &options.agentRuns},
                                {"--baseline-runs", &options.baselineRuns},
                                {"--seconds", &options.seconds}});
  const auto agent = static_cast<std::uint16_t>(options.agentPort);
  const auto baseline = static_cast<std::uint16_t>(options.baselinePort);

  std::printf("%-10s %24s %24s %10s\n", "TLS", "agent (median / p99)", "munin-node (median / p99)",
              "ratio");
  for (const std::string command : {"fetch cpu", "fetch df", "list"}) {
    const auto ours = MeasureLatency(agent, options.ca, command, options.agentRuns);
    const auto theirs = MeasureLatency(baseline, options.ca, command, options.baselineRuns);
    std::printf("%-10s %11.0f / %7.0f us %14.0f / %7.0f us %9.0fx\n", command.c_str(),
                ours.medianUs, ours.p99Us, theirs.medianUs, theirs.p99Us,
                theirs.medianUs / ours.medianUs);
  }
  const double ours = MeasureConnections(agent, options.ca, options.seconds);
  const double theirs = MeasureConnections(baseline, options.ca, options.seconds);
  std::printf("%-10s %17.0f conn/s %19.0f conn/s %9.0fx\n", "connect", ours, theirs, ours / theirs);
  std::printf("targets: fetch at least 20x faster, at least 10x the connections per second\n");
  return 0;
}
