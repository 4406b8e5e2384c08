#pragma once

#include <cstdint>
#include <thread>

#include "CpuTime.h"
#include "FakePlatform.h"
#include "service/Brindvel.h"

namespace brindvel::bench {

// The agent in this process over the scripted platform: started as the service host starts it,
// its message loop on a thread of its own, and serving once its first tick has opened the port.
class InProcessAgent {
 public:
  explicit InProcessAgent(const std::string& password);
  ~InProcessAgent();

  std::uint16_t RequestPort() const { return FService.RequestPort(); }
  std::uint16_t MuninPort() const { return FService.MuninPort(); }
  // CPU time of the main thread, which serves every request.
  double CpuSeconds() { return ThreadCpuSeconds(FMainThread); }

 private:
  fakes::FakePlatform FFake;
  TBrindvel FService{FFake.platform, 0};
  std::thread FMainThread;
};

}  // namespace brindvel::bench
