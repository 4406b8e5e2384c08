// Starts a copy of itself whose file name holds a character of code page 932 with the trail byte
// 0x5C (U+8868, bytes 95 5C), then lists the running processes through the agent's Win32 process
// list and says whether that name is among them whole. Prints the ANSI code page, then "found" or
// "missing" with the names seen; exits 0 when found. Run as a child ("wait") it sleeps a while.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/Win32ProcessList.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "wait") {
    Sleep(20000);
    return 0;
  }
  std::printf("code page %u\n", GetACP());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring copy(self);
  copy = copy.substr(0, copy.rfind(L'\\') + 1) + L"\u8868.exe";
  if (!CopyFileW(self, copy.c_str(), FALSE)) return 2;
  std::wstring command = L"\"" + copy + L"\" wait";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &child)) {
    return 3;
  }
  Sleep(500);
  brindvel::Win32ProcessList processes;
  std::vector<std::string> names;
  const bool listed = processes.RunningExecutableNames(names);
  TerminateProcess(child.hProcess, 0);
  WaitForSingleObject(child.hProcess, 5000);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  DeleteFileW(copy.c_str());
  bool found = false;
  for (const std::string& name : names) found = found || name == "\x95\x5C.exe";
  std::printf("%s:", listed && found ? "found" : "missing");
  for (const std::string& name : names) {
    std::printf(" ");
    for (const char c : name) std::printf(c < 0x20 || c > 0x7E ? "\\x%02X" : "%c", c & 0xFF);
  }
  std::printf("\n");
  return listed && found ? 0 : 1;
}
