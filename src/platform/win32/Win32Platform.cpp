#include "platform/win32/Win32ServiceHost.h"

#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32CounterLibrary.h"
#include "platform/win32/Win32EventSource.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32ProcessList.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32ServiceManager.h"
#include "platform/win32/Win32SystemInfo.h"
#include "platform/win32/Win32Volumes.h"

namespace brindvel {
namespace {

class Win32Platform final : public SystemPlatform {
 public:
  Platform& Get() override { return FPlatform; }

 private:
  win32::Win32EventSource FEventSource;
  win32::Win32CounterLibrary FPdh;
  EnglishNameFallback FCounters{FPdh, win32::Win32CounterLibrary::EnglishAddition(), FEventSource};
  win32::Win32ServiceManager FServices;
  win32::Win32ProcessList FProcesses;
  win32::Win32Volumes FVolumes;
  win32::Win32Files FFiles;
  win32::Win32Clock FClock;
  win32::Win32SystemInfo FSystemInfo;
  win32::Win32Registry FRegistry;
  win32::Win32ServiceHost FServiceHost{FEventSource};
  Platform FPlatform{FCounters, FServices,   FProcesses, FVolumes,     FFiles,
                     FClock,    FSystemInfo, FRegistry,  FEventSource, FServiceHost};
};

}  // namespace

std::unique_ptr<SystemPlatform> MakeSystemPlatform() {
  return std::make_unique<Win32Platform>();
}

}  // namespace brindvel
