// Sends one control code to a service, as the Service Control Manager's clients do:
//   service_control.exe NAME CODE   (2 pause, 3 continue)
// Wine's sc cannot pause or continue a service. Exits 0 when the service took the control.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return 3;
  SC_HANDLE service = OpenServiceA(manager, argv[1], SERVICE_PAUSE_CONTINUE | SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  const BOOL sent =
      service != nullptr && ControlService(service, std::strtoul(argv[2], nullptr, 10), &status);
  const DWORD error = sent ? 0 : GetLastError();
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (!sent) std::fprintf(stderr, "ControlService failed: %lu\n", error);
  return sent ? 0 : 1;
}
