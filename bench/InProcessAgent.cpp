#include "InProcessAgent.h"

#include <chrono>
#include <stdexcept>

#include "lib/SettingNames.h"

namespace brindvel::bench {

InProcessAgent::InProcessAgent(const std::string& password) {
  FFake.registry.SetDword(kSettingsKey, kPortValue, 0);
  FFake.registry.SetString(kSettingsKey, kPasswordValue, password);
  bool started = false;
  FService.ServiceStart(started);
  if (!started) throw std::runtime_error("The agent did not start");
  FMainThread = std::thread([this] { FService.RunMessageLoop(); });
  // The event follows the opening of the port on the loop's thread, so the port is known after it.
  while (FFake.eventSource.Count("Brindvel is now responding to queries.") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

InProcessAgent::~InProcessAgent() {
  bool stopped = false;
  FService.ServiceStop(stopped);
  FService.QuitMessageLoop();
  FMainThread.join();
}

}  // namespace brindvel::bench
