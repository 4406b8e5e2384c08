#include "platform/win32/Win32ProcessList.h"

#include "platform/win32/Win32Handles.h"
#include "platform/win32/Win32ProcessSnapshot.h"

namespace brindvel {
namespace {

// The full image path of the process, or its bare executable name when the process cannot be
// opened (system processes, other users' processes without the right).
std::string ExecutableOf(const PROCESSENTRY32& process) {
  UniqueKernelHandle opened(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.th32ProcessID));
  if (opened) {
    char path[MAX_PATH * 4];
    DWORD length = sizeof path;
    if (QueryFullProcessImageNameA(opened.get(), 0, path, &length)) return {path, length};
  }
  return process.szExeFile;
}

}  // namespace

bool Win32ProcessList::RunningExecutables(std::vector<std::string>& executables) {
  return ForEachProcess(
      [&](const PROCESSENTRY32& process) { executables.push_back(ExecutableOf(process)); });
}

}  // namespace brindvel
