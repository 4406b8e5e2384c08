// The agent's Munin port against a minimal line responder on the same loop design (one Asio loop,
// one pool hop for "list"), both in this process over loopback, measured in alternating rounds:
// median round trip of connect-greeting-quit, "cap" and "list". Prints the ratios agent/responder
// and their targets.
//   munin_loop_bench [--runs N] [--rounds R]
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "BenchOptions.h"
#include "InProcessAgent.h"
#include "LineResponder.h"
#include "LoopbackClient.h"
#include "Percentile.h"

namespace {

using brindvel::testing::LoopbackClient;
using Clock = std::chrono::steady_clock;

// One kind of round trip and the highest agent/responder ratio that counts as met. It is given
// both the port and an open connection, and uses whichever it needs.
struct Measure {
  const char* name;
  double target;
  std::function<void(std::uint16_t port, LoopbackClient& kept)> once;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 2000;
  int rounds = 10;
  brindvel::bench::ReadOptions(argc, argv, {{"--runs", &runs}, {"--rounds", &rounds}});
  brindvel::bench::InProcessAgent agent("bench");
  brindvel::bench::LineResponder responder;
  // Index 0 is the agent and 1 the responder, here and in kept and micros below.
  const std::uint16_t ports[] = {agent.MuninPort(), responder.Port()};
  std::unique_ptr<LoopbackClient> kept[2];
  for (int side = 0; side < 2; ++side) {
    kept[side] = std::make_unique<LoopbackClient>(ports[side]);
    // The greeting is read off now; otherwise the first "cap" would take the greeting's line end
    // for its own reply.
    kept[side]->ReceiveUntil("\n");
  }
  const Measure measures[] = {{"connect-greeting-quit", 1.5,
                               [](std::uint16_t port, LoopbackClient&) {
                                 LoopbackClient client(port);
                                 client.ReceiveUntil("\n");
                                 client.Send("quit\n");
                                 // Waiting for the close puts the server's handling of "quit"
                                 // inside the measured time.
                                 client.SeesClose();
                               }},
                              {"cap", 1.5,
                               [](std::uint16_t, LoopbackClient& client) {
                                 client.Send("cap\n");
                                 client.ReceiveUntil("\n");
                               }},
                              {"list", 2.5, [](std::uint16_t, LoopbackClient& client) {
                                 // The responder answers this with an empty line after its pool
                                 // hop, so the line end alone marks the reply as complete.
                                 client.Send("list\n");
                                 client.ReceiveUntil("\n");
                               }}};
  std::printf("%-22s %12s %12s %8s %8s\n", "round trip (median)", "agent us", "responder us",
              "ratio", "target");
  for (const Measure& measure : measures) {
    std::vector<double> micros[2];
    for (int round = 0; round < rounds; ++round) {
      // Both sides take a turn within each round, so a slow spell of the machine tends to affect
      // both medians rather than one.
      for (int side = 0; side < 2; ++side) {
        // The runs are split over the rounds by integer division: 2000 runs in 10 rounds make 200
        // per side and round, and 2005 runs make 200 as well, the remainder being dropped.
        for (int i = 0; i < runs / rounds; ++i) {
          const auto start = Clock::now();
          measure.once(ports[side], *kept[side]);
          micros[side].push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
      }
    }
    const double agentMedian = brindvel::bench::Percentile(micros[0], 0.5);
    const double responderMedian = brindvel::bench::Percentile(micros[1], 0.5);
    // Above 1 the agent is the slower one. Medians of 30 us and 20 us give 1.5, which still meets
    // a target of 1.5 because the comparison includes equality.
    const double ratio = agentMedian / responderMedian;
    std::printf("%-22s %12.1f %12.1f %8.2f %7.1fx %s\n", measure.name, agentMedian, responderMedian,
                ratio, measure.target, ratio <= measure.target ? "met" : "MISSED");
  }
  return 0;
}
