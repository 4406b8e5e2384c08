#include "platform/win32/Win32ServiceManager.h"

#include <vector>

#include "platform/win32/Win32Handles.h"

namespace brindvel {
namespace {

// Room for 4097 fixed-size entries, or fewer together with their names. One call, no resuming.
constexpr DWORD kEnumBufferBytes = 147492;

}  // namespace

std::int32_t Win32ServiceManager::ServiceState(const std::string& serviceName) {
  // No machine name: the local computer's manager.
  UniqueServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return -1;
  UniqueServiceHandle service(
      OpenServiceA(manager.get(), serviceName.c_str(), SERVICE_QUERY_STATUS));
  if (!service) return -1;
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.get(), &status)) return -1;
  return static_cast<std::int32_t>(status.dwCurrentState);
}

bool Win32ServiceManager::ListServices(std::uint32_t serviceType, std::uint32_t serviceState,
                                       std::vector<std::string>& names) {
  // The one right the enumeration needs, which every account has.
  UniqueServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return false;
  // DWORD-aligned storage for the entries and the names that follow them.
  std::vector<DWORD> buffer(kEnumBufferBytes / sizeof(DWORD));
  auto* entries = reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data());
  DWORD bytesNeeded = 0;
  DWORD returned = 0;
  DWORD resumeHandle = 0;
  const BOOL listed = EnumServicesStatusA(manager.get(), serviceType, serviceState, entries,
                                          kEnumBufferBytes, &bytesNeeded, &returned, &resumeHandle);
  // When more data is waiting, the entries that fitted are still valid.
  if (!listed && GetLastError() != ERROR_MORE_DATA) returned = 0;
  for (DWORD i = 0; i < returned; ++i) names.emplace_back(entries[i].lpServiceName);
  return true;
}

}  // namespace brindvel
