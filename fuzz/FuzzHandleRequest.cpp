// Numbered requests as any client could send them, answered by the request handler over the fakes
// with a state such as a running agent holds, without a socket.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FakePlatform.h"
#include "lib/SettingNames.h"
#include "query/RequestHandler.h"
#include "query/RequestTexts.h"

namespace {

using namespace brindvel;

// A small scripted machine, so that every request has something to find.
struct Agent {
  Agent() {
    fake.services.states["Spooler"] = 4;
    fake.processes.executables = {"C:\\Windows\\explorer.exe"};
    fake.volumes.drives['C'] = {drive::kFixed, "System", 1000, 4000, false};
    fake.files.AddFile("C:\\data\\report.txt", "", fakes::MakeFileTime(2026, 12, 16, 11, 0, 0));
    fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(1234.5)});
    fake.counters.SetInstances("Process", {"Idle", "System"});
    state.password.Set("pw");
    state.version.Set("1.0.0.0");
    state.cpuHistory.Add(12);
    state.uptime = 3600;
  }

  fakes::FakePlatform fake;
  TAgentState state;
  RequestHandler handler{fake.platform, state};
};

// The fakes record every call: a fresh agent now and then keeps their records small. (They are
// kept on purpose, so the leak check after each input is off for this target.)
constexpr int kRequestsPerAgent = 10000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<Agent> agent;
  static int served = 0;
  if (served++ % kRequestsPerAgent == 0) {
    agent.reset();
    agent = std::make_unique<Agent>();
  }
  const std::string request(reinterpret_cast<const char*>(data), size);
  // Deciding where a request runs reads no more than answering it does.
  agent->handler.MayBlock(request);
  const std::string reply = agent->handler.HandleRequest(request);

  // The catch-all reply echoes what follows the first "&", and never the password field. (A
  // request that holds that text itself may get it back from a reply that quotes its argument.)
  const std::string internalError = texts::kInternalError;
  if (reply.starts_with(internalError) && request.find(internalError) == std::string::npos) {
    const std::size_t firstSeparator = request.find('&');
    const std::string echoed =
        firstSeparator == std::string::npos ? "" : request.substr(firstSeparator + 1);
    if (reply.substr(internalError.size()) != echoed) std::abort();
  }
  // Without the password nothing but the refusal comes back.
  if (!request.starts_with("pw&") && request != "pw" && reply != texts::kWrongPassword) {
    std::abort();
  }
  return 0;
}
