// Requests 1, 2, 3 and 7 against the agent's request port, against a minimal epoll responder
// (the baseline the targets are set against) and against a minimal responder on the agent's own
// loop design (what the Asio loop itself costs), in short alternating rounds, one connection per
// request as checkers make them (or, with --keep-alive 1, one connection per client for all its
// requests). The machine's load drifts, so each round's ratio compares neighbours; the median of
// those ratios is the result.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BaselineResponder.h"
#include "BenchOptions.h"
#include "InProcessAgent.h"
#include "LoopResponder.h"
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

// One server's rounds: its rates, its CPU time and the requests it answered.
struct Measured {
  std::vector<double> rates;
  double cpuSeconds = 0;
  std::uint64_t answered = 0;
  std::uint64_t failures = 0;

  template <typename CpuSeconds>
  void Round(std::uint16_t port, const std::vector<std::string>& requests, const Options& options,
             CpuSeconds cpu) {
    const auto connections = options.keepAlive ? brindvel::bench::Connections::kKeptAlive
                                               : brindvel::bench::Connections::kPerRequest;
    const double before = cpu();
    const LoadResult result = brindvel::bench::RunLoad(
        port, requests, options.clients, std::chrono::milliseconds(options.roundMs), connections);
    cpuSeconds += cpu() - before;
    answered += result.requests;
    failures += result.failures;
    rates.push_back(result.RequestsPerSecond());
  }

  double CpuPerRequest() const { return answered ? cpuSeconds / static_cast<double>(answered) : 0; }
};

// Rate and CPU per request of one server against another's, round by round.
void PrintRatios(const char* what, const Measured& server, const Measured& against,
                 bool withTargets) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < server.rates.size(); ++i)
    ratios.push_back(server.rates[i] / against.rates[i]);
  std::printf("ratio %s (median of the rounds): %.2f%s\n", what, Median(ratios),
              withTargets ? " (target 0.90)" : "");
  if (server.CpuPerRequest() > 0 && against.CpuPerRequest() > 0) {
    std::printf("server CPU per request, %s: %.2fx%s\n", what,
                server.CpuPerRequest() / against.CpuPerRequest(),
                withTargets ? " (target at most 1.2x)" : "");
  }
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
  brindvel::bench::LoopResponder loop("1.0.0.0");

  std::printf("agent: %s on port %u, %d client(s), %s, %d rounds of %d ms\n",
              inProcess ? "in process over the scripted platform" : "external", agentPort,
              options.clients, options.keepAlive ? "kept-alive connections" : "one per request",
              options.rounds, options.roundMs);
  const auto agentCpuSeconds = [&] {
    if (inProcess) return inProcess->CpuSeconds();
    return options.agentPid ? brindvel::bench::ProcessCpuSeconds(options.agentPid) : 0.0;
  };
  Measured base;
  Measured design;
  Measured agent;
  for (int round = 1; round <= options.rounds; ++round) {
    base.Round(baseline.Port(), requests, options, [&] { return baseline.CpuSeconds(); });
    design.Round(loop.Port(), requests, options, [&] { return loop.CpuSeconds(); });
    agent.Round(agentPort, requests, options, agentCpuSeconds);
    std::printf("round %d: baseline %.0f req/s, loop responder %.0f req/s, agent %.0f req/s\n",
                round, base.rates.back(), design.rates.back(), agent.rates.back());
  }
  std::printf("median: baseline %.0f req/s, loop responder %.0f req/s, agent %.0f req/s\n",
              Median(base.rates), Median(design.rates), Median(agent.rates));
  std::printf("server CPU per request: baseline %.1f us, loop responder %.1f us, agent %.1f us\n",
              base.CpuPerRequest() * 1e6, design.CpuPerRequest() * 1e6,
              agent.CpuPerRequest() * 1e6);
  PrintRatios("agent/baseline", agent, base, true);
  // What the loop design costs by itself, and what the agent adds to it.
  PrintRatios("loop responder/baseline", design, base, false);
  PrintRatios("agent/loop responder", agent, design, false);
  const std::uint64_t failures = base.failures + design.failures + agent.failures;
  if (failures)
    std::printf("exchanges without a reply: %llu\n", static_cast<unsigned long long>(failures));
  return failures ? 1 : 0;
}
