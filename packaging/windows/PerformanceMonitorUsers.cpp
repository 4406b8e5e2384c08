// Makes the service's virtual account a member of Performance Monitor Users, so that it can read
// every performance counter, and takes the membership away again. Deferred custom actions of
// the MSI; their CustomActionData is the account's name (NT SERVICE\Brindvel), which exists once
// the service is registered.
#include <windows.h>
// After windows.h, whose types they use.
#include <lm.h>

#include <string>
#include <vector>

#include "CustomActionData.h"

namespace {

// The group is found by its well-known SID: its name is in the system's language.
bool GroupName(std::wstring& name) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  if (!CreateWellKnownSid(WinBuiltinPerfMonitoringUsersSid, nullptr, sid, &sidSize)) return false;
  wchar_t group[UNLEN + 1];
  wchar_t domain[DNLEN + 1];
  DWORD groupLength = UNLEN + 1;
  DWORD domainLength = DNLEN + 1;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, group, &groupLength, domain, &domainLength, &use)) {
    return false;
  }
  name = group;
  return true;
}

bool AccountSid(const std::wstring& account, std::vector<BYTE>& sid) {
  DWORD sidSize = 0;
  DWORD domainLength = 0;
  SID_NAME_USE use;
  LookupAccountNameW(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainLength, &use);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  sid.resize(sidSize);
  std::wstring domain(domainLength, L'\0');
  return LookupAccountNameW(nullptr, account.c_str(), sid.data(), &sidSize, domain.data(),
                            &domainLength, &use) != FALSE;
}

// The membership of the install's account: the call's status, or an error of its own when the
// account or the group cannot be found.
template <typename Change>
NET_API_STATUS ChangeMembership(MSIHANDLE install, Change change) {
  const std::wstring account = CustomActionData(install);
  std::wstring group;
  std::vector<BYTE> sid;
  if (account.empty() || !GroupName(group) || !AccountSid(account, sid)) return NERR_UserNotFound;
  LOCALGROUP_MEMBERS_INFO_0 member{sid.data()};
  return change(group.c_str(), reinterpret_cast<LPBYTE>(&member));
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall JoinPerformanceMonitorUsers(MSIHANDLE install) {
  const NET_API_STATUS status = ChangeMembership(install, [](LPCWSTR group, LPBYTE member) {
    return NetLocalGroupAddMembers(nullptr, group, 0, member, 1);
  });
  // A member already (an earlier install) is what was asked for.
  return status == NERR_Success || status == ERROR_MEMBER_IN_ALIAS ? ERROR_SUCCESS
                                                                   : ERROR_INSTALL_FAILURE;
}

extern "C" __declspec(dllexport) UINT __stdcall LeavePerformanceMonitorUsers(MSIHANDLE install) {
  // A removal goes on whatever happens here: not a member, or no such account, is fine.
  ChangeMembership(install, [](LPCWSTR group, LPBYTE member) {
    return NetLocalGroupDelMembers(nullptr, group, 0, member, 1);
  });
  return ERROR_SUCCESS;
}
