// Requests 1, 2, 3 and 7 against the agent's request port and against a minimal responder, in
// short alternating rounds, one connection per request as checkers make them (or, with
// --keep-alive 1, one connection per client for all its requests). The machine's load
// drifts, so each round's ratio compares neighbours; the median of those ratios is the result.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BaselineResponder.h"
#include "BenchOptions.h"
#include "InProcessAgent.h"
#include "Percentile.h"
#include "RequestLoad.h"

namespace {

using brindvel::bench::LoadResult;

struct Options {
  int rounds = 20;
  int clients = 1;
  int roundMs = 500;
  int agentPort = 0;  // 0: the agent in this process over the scripted platform
  int agentPid = 0;   // the external agent's process, for its CPU time
  int keepAlive = 0;  // 1: each client keeps one connection for all its requests
  std::string password = "Plim";
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  brindvel::bench::ReadOptions(argc, argv,
                               {{"--rounds", &options.rounds},
                                {"--clients", &options.clients},
                                {"--round-ms", &options.roundMs},
                                {"--agent-port", &options.agentPort},
                                {"--agent-pid", &options.agentPid},
                                {"--keep-alive", &options.keepAlive},
                                {"--password", &options.password}});
  return options;
}

double Median(const std::vector<double>& values) {
  return brindvel::bench::Percentile(values, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::vector<std::string> requests;
  for (const char* number : {"&1", "&2&5", "&3", "&7"})
    requests.push_back(options.password + number);

  std::unique_ptr<brindvel::bench::InProcessAgent> inProcess;
  if (options.agentPort == 0)
    inProcess = std::make_unique<brindvel::bench::InProcessAgent>(options.password);
  const auto agentPort =
      static_cast<std::uint16_t>(options.agentPort ? options.agentPort : inProcess->RequestPort());
  brindvel::bench::BaselineResponder baseline("1.0.0.0");

  const auto connections = options.keepAlive ? brindvel::bench::Connections::kKeptAlive
                                             : brindvel::bench::Connections::kPerRequest;
  std::printf("agent: %s on port %u, %d client(s), %s, %d rounds of %d ms\n",
              inProcess ? "in process over the scripted platform" : "external", agentPort,
              options.clients, options.keepAlive ? "kept-alive connections" : "one per request",
              options.rounds, options.roundMs);
  std::vector<double> agentRates;
  std::vector<double> baselineRates;
  std::vector<double> ratios;
  std::uint64_t failures = 0;
  // Server CPU time and requests over all rounds.
  const auto agentCpuSeconds = [&] {
    if (inProcess) return inProcess->CpuSeconds();
    return options.agentPid ? brindvel::bench::ProcessCpuSeconds(options.agentPid) : 0.0;
  };
  double baselineCpu = 0;
  double agentCpu = 0;
  std::uint64_t baselineRequests = 0;
  std::uint64_t agentRequests = 0;
  for (int round = 1; round <= options.rounds; ++round) {
    const std::chrono::milliseconds duration(options.roundMs);
    const double baselineCpuBefore = baseline.CpuSeconds();
    const LoadResult base =
        brindvel::bench::RunLoad(baseline.Port(), requests, options.clients, duration, connections);
    baselineCpu += baseline.CpuSeconds() - baselineCpuBefore;
    const double agentCpuBefore = agentCpuSeconds();
    const LoadResult agent =
        brindvel::bench::RunLoad(agentPort, requests, options.clients, duration, connections);
    agentCpu += agentCpuSeconds() - agentCpuBefore;
    baselineRequests += base.requests;
    agentRequests += agent.requests;
    baselineRates.push_back(base.RequestsPerSecond());
    agentRates.push_back(agent.RequestsPerSecond());
    ratios.push_back(agent.RequestsPerSecond() / base.RequestsPerSecond());
    failures += base.failures + agent.failures;
    std::printf("round %d: baseline %.0f req/s, agent %.0f req/s\n", round,
                base.RequestsPerSecond(), agent.RequestsPerSecond());
  }
  std::printf("median: baseline %.0f req/s, agent %.0f req/s\n", Median(baselineRates),
              Median(agentRates));
  std::printf("ratio agent/baseline (median of the rounds): %.2f (target 0.90)\n", Median(ratios));
  if (agentCpu > 0 && agentRequests && baselineRequests) {
    const double baselinePerRequest = baselineCpu / static_cast<double>(baselineRequests);
    const double agentPerRequest = agentCpu / static_cast<double>(agentRequests);
    std::printf("server CPU per request: baseline %.1f us, agent %.1f us\n",
                baselinePerRequest * 1e6, agentPerRequest * 1e6);
    std::printf("ratio agent/baseline of requests per server CPU second: %.2f\n",
                baselinePerRequest / agentPerRequest);
  }
  if (failures)
    std::printf("exchanges without a reply: %llu\n", static_cast<unsigned long long>(failures));
  return failures ? 1 : 0;
}
