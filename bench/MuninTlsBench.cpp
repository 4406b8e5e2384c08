// The agent's Munin port against Debian's munin-node with TLS on both sides, as Munin's master
// speaks it (STARTTLS, then one TLS record per line): latency of "fetch cpu", "fetch df" and
// "list" over one TLS session (median and 99th percentile), and new TLS connections per second,
// each one greeted, STARTTLS, handshake, "fetch cpu" and "quit", with the agent's CPU time per
// connection; then the agent's memory for idle TLS sessions: its RSS before, with them open after
// a command each, and after they have closed. Prints both sides' figures and the ratios.
//   munin_tls_bench --ca FILE --agent-port 4949 --agent-pid PID --baseline-port 14949
//                   [--agent-runs N] [--baseline-runs N] [--seconds S] [--idle N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchOptions.h"
#include "CpuTime.h"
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
  int agentPid = 0;
  int idle = 1000;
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

// The resident memory of the process, in bytes.
double ResidentBytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string field; status >> field;) {
    double kilobytes = 0;
    if (field == "VmRSS:" && status >> kilobytes) return kilobytes * 1024;
  }
  return 0;
}

// The agent's RSS settled: what it is after a quiet moment.
double SettledResidentBytes(int pid) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return ResidentBytes(pid);
}

void MeasureIdleSessions(std::uint16_t port, const std::string& ca, int pid, int count) {
  const double before = SettledResidentBytes(pid);
  {
    std::vector<std::unique_ptr<MuninTlsClient>> sessions;
    for (int i = 0; i < count; ++i) {
      sessions.push_back(Session(port, ca));
      sessions.back()->SendTls("fetch cpu\n");
      ReadReply(*sessions.back(), "fetch cpu", port);
    }
    const double open = SettledResidentBytes(pid);
    std::printf("idle TLS   %d sessions: RSS %.1f MB before, %.1f MB open (%.1f KB each)\n", count,
                before / 1e6, open / 1e6, (open - before) / count / 1e3);
  }
  const double after = SettledResidentBytes(pid);
  std::printf("idle TLS   after they closed: RSS %.1f MB (%+.1f %% of before)\n", after / 1e6,
              (after - before) / before * 100);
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
                                {"--seconds", &options.seconds},
                                {"--agent-pid", &options.agentPid},
                                {"--idle", &options.idle}});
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
  const double cpuBefore = brindvel::bench::ProcessCpuSeconds(options.agentPid);
  const double ours = MeasureConnections(agent, options.ca, options.seconds);
  const double cpuPerConnection =
      (brindvel::bench::ProcessCpuSeconds(options.agentPid) - cpuBefore) / (ours * options.seconds);
  const double theirs = MeasureConnections(baseline, options.ca, options.seconds);
  std::printf("%-10s %17.0f conn/s %19.0f conn/s %9.0fx\n", "connect", ours, theirs, ours / theirs);
  std::printf("connect    agent CPU %.2f ms per TLS connection\n", cpuPerConnection * 1e3);
  if (options.idle > 0) MeasureIdleSessions(agent, options.ca, options.agentPid, options.idle);
  std::printf(
      "targets: fetch at least 20x faster, at least 20x the connections per second, at most "
      "2.0 ms of agent CPU per connection, at most 20 KB per idle session and RSS back within "
      "10 %% after they close\n");
  return 0;
}
