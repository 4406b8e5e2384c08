#include "platform/win32/Win32ProcessList.h"

#include "lib/FileNamePart.h"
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

// On the double-byte code pages (932, 936, 949, 950) the second byte of a character can be 0x5C,
// the value of the separator: the path is scanned from its start, a lead byte taking the next.
bool IsAnsiLeadByte(unsigned char byte) {
  return IsDBCSLeadByteEx(CP_ACP, byte) != FALSE;
}

}  // namespace

bool Win32ProcessList::RunningExecutableNames(std::vector<std::string>& names) {
  return ForEachProcess([&](const PROCESSENTRY32& process) {
    names.emplace_back(FileNamePart(ExecutableOf(process), '\\', IsAnsiLeadByte));
  });
}

}  // namespace brindvel
