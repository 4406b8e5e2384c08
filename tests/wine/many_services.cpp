// Creates or deletes the demand-start services BrindvelMany0 ... BrindvelMany<N-1>, each with a
// long display name, so that the list of services outgrows one enumeration call.
//   many_services.exe create N | delete N      exit code: the number of calls that failed
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  const std::string action = argv[1];
  const int count = std::atoi(argv[2]);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) return 101;
  const std::string display(300, 'd');
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = "BrindvelMany" + std::to_string(i);
    if (action == "create") {
      SC_HANDLE service =
          CreateServiceA(manager, name.c_str(), (display + name).c_str(), SERVICE_QUERY_STATUS,
                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                         "C:\\brindvel\\idle.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
      if (service == nullptr)
        ++failed;
      else
        CloseServiceHandle(service);
    } else {
      SC_HANDLE service = OpenServiceA(manager, name.c_str(), DELETE);
      if (service == nullptr || !DeleteService(service)) ++failed;
      if (service != nullptr) CloseServiceHandle(service);
    }
  }
  CloseServiceHandle(manager);
  return failed > 99 ? 99 : failed;
}
