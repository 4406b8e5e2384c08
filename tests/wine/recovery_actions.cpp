// Prints a service's recovery actions as QueryServiceConfig2 reads them, one line:
//   reset=SECONDS actions=TYPE/DELAY,TYPE/DELAY,...
//   recovery_actions.exe NAME
// Wine's sc has no qfailure. Exits 0 when they could be read.
#include <windows.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  // Exit codes tell the failures apart: 2 for a wrong argument count, 3 when the manager cannot be
  // opened, 1 when the service cannot be opened or read.
  if (argc != 2) return 2;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return 3;
  SC_HANDLE service = OpenServiceA(manager, argv[1], SERVICE_QUERY_CONFIG);
  DWORD needed = 0;
  std::vector<BYTE> buffer;
  BOOL read = FALSE;
  if (service != nullptr) {
    // Asks for the size first: without a buffer the call fails and puts the bytes required into
    // needed.
    QueryServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed);
    buffer.resize(needed > 0 ? needed : 1);
    read = QueryServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                                static_cast<DWORD>(buffer.size()), &needed);
  }
  // Taken before the handles are closed, as later calls may replace the last error.
  const DWORD error = read ? 0 : GetLastError();
  if (read) {
    // lpsaActions points into the same buffer, which must therefore outlive the loop. A restart
    // (type 1) after 60000 ms, then no action, prints as 1/60000,0/0.
    const auto* actions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSA*>(buffer.data());
    std::printf("reset=%lu actions=", actions->dwResetPeriod);
    for (DWORD i = 0; i < actions->cActions; ++i) {
      std::printf("%s%d/%lu", i == 0 ? "" : ",", static_cast<int>(actions->lpsaActions[i].Type),
                  actions->lpsaActions[i].Delay);
    }
    std::printf("\n");
  } else {
    std::fprintf(stderr, "QueryServiceConfig2A failed: %lu\n", error);
  }
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return read ? 0 : 1;
}
