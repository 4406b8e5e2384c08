#include <string>
#include <vector>

#include "platform/Platform.h"
#include "service/Brindvel.h"

int main(int argc, char** argv) {
  auto system = brindvel::MakeSystemPlatform();
  brindvel::Platform& platform = system->Get();
  brindvel::TBrindvel service(platform);
  return platform.serviceHost.Run(std::vector<std::string>(argv + 1, argv + argc), service);
}
