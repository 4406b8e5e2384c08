#include "platform/win32/Win32ServiceManager.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/Win32Handles.h"

namespace brindvel {
namespace {

// The most one enumeration call fills on Windows; the rest comes by the resume handle.
constexpr DWORD kEnumBufferBytes = 256 * 1024;
// A call that fills nothing but says how much it needs gets that much, up to this.
constexpr DWORD kLargestEnumBufferBytes = 64 * 1024 * 1024;
// Every type OpenService could open: the states of request 5 come from the same list.
constexpr DWORD kEveryServiceType = SERVICE_WIN32 | SERVICE_DRIVER;

// Calls visit for every service of that type and state, in the manager's order, over as many
// calls as the list needs; false when the manager cannot be opened. A failure part way ends the
// list with what was read.
bool ForEachService(DWORD serviceType, DWORD serviceState,
                    const std::function<void(const ENUM_SERVICE_STATUS_PROCESSA&)>& visit) {
  // No machine name: the local computer's manager; enumerating is the one right needed.
  UniqueServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return false;
  // DWORD-aligned storage for the entries and the names that follow them.
  std::vector<DWORD> buffer(kEnumBufferBytes / sizeof(DWORD));
  DWORD resumeHandle = 0;
  for (;;) {
    auto* entries = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSA*>(buffer.data());
    const auto bufferBytes = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
    DWORD bytesNeeded = 0;
    DWORD returned = 0;
    const BOOL listed =
        EnumServicesStatusExA(manager.get(), SC_ENUM_PROCESS_INFO, serviceType, serviceState,
                              reinterpret_cast<LPBYTE>(entries), bufferBytes, &bytesNeeded,
                              &returned, &resumeHandle, nullptr);
    // With more data waiting, the entries that fitted are valid and the handle says where the
    // next call goes on.
    const bool more = !listed && GetLastError() == ERROR_MORE_DATA;
    if (!listed && !more) return true;
    for (DWORD i = 0; i < returned; ++i) visit(entries[i]);
    if (!more) return true;
    if (returned == 0) {
      // Nothing fitted (Wine's ANSI call fills nothing unless everything fits): the same call
      // again with the room it asked for, never beyond the cap.
      if (bytesNeeded <= bufferBytes || bytesNeeded > kLargestEnumBufferBytes) return true;
      buffer.assign(bytesNeeded / sizeof(DWORD) + 1, 0);
    }
  }
}

// Service names compare without regard to case, as the manager compares them: in the wide form
// of the ANSI text, upper-cased.
std::wstring FoldedName(const char* name) {
  const int length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), length);
  wide.pop_back();  // the terminating zero
  CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return wide;
}

}  // namespace

// A service the caller may not query is left out of the enumeration, as the documentation says:
// it reads -1, as it would when opened and queried by itself.
std::vector<std::int32_t> Win32ServiceManager::ServiceStates(
    const std::vector<std::string>& serviceNames) {
  std::vector<std::int32_t> states(serviceNames.size(), -1);
  std::unordered_map<std::wstring, std::vector<std::size_t>> wanted;
  for (std::size_t i = 0; i < serviceNames.size(); ++i) {
    // A name with a zero byte in it names no service.
    if (serviceNames[i].find('\0') != std::string::npos) continue;
    const std::wstring folded = FoldedName(serviceNames[i].c_str());
    if (!folded.empty()) wanted[folded].push_back(i);
  }
  if (wanted.empty()) return states;
  ForEachService(
      kEveryServiceType, SERVICE_STATE_ALL, [&](const ENUM_SERVICE_STATUS_PROCESSA& service) {
        const auto found = wanted.find(FoldedName(service.lpServiceName));
        if (found == wanted.end()) return;
        for (const std::size_t i : found->second) {
          states[i] = static_cast<std::int32_t>(service.ServiceStatusProcess.dwCurrentState);
        }
      });
  return states;
}

bool Win32ServiceManager::ListServices(std::uint32_t serviceType, std::uint32_t serviceState,
                                       std::vector<std::string>& names) {
  return ForEachService(serviceType, serviceState,
                        [&](const ENUM_SERVICE_STATUS_PROCESSA& service) {
                          names.emplace_back(service.lpServiceName);
                        });
}

}  // namespace brindvel
