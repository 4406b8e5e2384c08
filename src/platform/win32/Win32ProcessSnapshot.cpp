/*
 * Walks a single snapshot of the running processes, calling visit on the caller's thread before
 * moving on; the entry is reused, so visitors must copy what they keep.
 */
#include "platform/win32/Win32ProcessSnapshot.h"

#include "platform/win32/Win32Handles.h"

namespace brindvel {

bool ForEachProcess(const std::function<void(const PROCESSENTRY32& process)>& visit) {
  UniqueKernelHandle snapshot(ValidOrNull(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)));
  if (!snapshot) return false;
  PROCESSENTRY32 process{};
  // Process32First fails unless dwSize is set beforehand.
  process.dwSize = sizeof process;
  for (BOOL more = Process32First(snapshot.get(), &process); more;
       more = Process32Next(snapshot.get(), &process)) {
    visit(process);
  }
  return true;
}

}  // namespace brindvel
