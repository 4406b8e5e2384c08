// Requests 1, 2, 3 and 7 against the agent's request port and against a minimal responder, in
// alternating rounds, one connection per request as checkers make them. Prints requests per second
// of both and the ratio agent / baseline of their medians.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BaselineResponder.h"
#include "InProcessAgent.h"
#include "RequestLoad.h"

namespace {

using brindvel::bench::LoadResult;

struct Options {
  int rounds = 5;
  int clients = 1;
  int roundMs = 2000;
  int agentPort = 0;  // 0: the agent in this process over the scripted platform
  std::string password = "Plim";
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--rounds") {
      options.rounds = std::atoi(value);
    } else if (name == "--clients") {
      options.clients = std::atoi(value);
    } else if (name == "--round-ms") {
      options.roundMs = std::atoi(value);
    } else if (name == "--agent-port") {
      options.agentPort = std::atoi(value);
    } else if (name == "--password") {
      options.password = value;
    } else {
      std::fprintf(stderr, "Unknown option %s\n", argv[i]);
      std::exit(2);
    }
  }
  return options;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::vector<std::string> requests;
  for (const char* number : {"&1", "&2", "&3", "&7"}) requests.push_back(options.password + number);

  std::unique_ptr<brindvel::bench::InProcessAgent> inProcess;
  if (options.agentPort == 0)
    inProcess = std::make_unique<brindvel::bench::InProcessAgent>(options.password);
  const auto agentPort =
      static_cast<std::uint16_t>(options.agentPort ? options.agentPort : inProcess->RequestPort());
  brindvel::bench::BaselineResponder baseline("1.0.0.0");

  std::printf("agent: %s on port %u, %d client(s), %d rounds of %d ms\n",
              inProcess ? "in process over the scripted platform" : "external", agentPort,
              options.clients, options.rounds, options.roundMs);
  std::vector<double> agentRates;
  std::vector<double> baselineRates;
  std::uint64_t failures = 0;
  for (int round = 1; round <= options.rounds; ++round) {
    const std::chrono::milliseconds duration(options.roundMs);
    const LoadResult base =
        brindvel::bench::RunLoad(baseline.Port(), requests, options.clients, duration);
    const LoadResult agent =
        brindvel::bench::RunLoad(agentPort, requests, options.clients, duration);
    baselineRates.push_back(base.RequestsPerSecond());
    agentRates.push_back(agent.RequestsPerSecond());
    failures += base.failures + agent.failures;
    std::printf("round %d: baseline %.0f req/s, agent %.0f req/s\n", round,
                base.RequestsPerSecond(), agent.RequestsPerSecond());
  }
  const double agentMedian = Median(agentRates);
  const double baselineMedian = Median(baselineRates);
  std::printf("median: baseline %.0f req/s, agent %.0f req/s\n", baselineMedian, agentMedian);
  std::printf("ratio agent/baseline: %.2f (target 0.80)\n", agentMedian / baselineMedian);
  if (failures)
    std::printf("exchanges without a reply: %llu\n", static_cast<unsigned long long>(failures));
  return failures ? 1 : 0;
}
