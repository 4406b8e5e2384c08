/*
 * Answers questions about services by calling systemd over the system bus. Both methods open a bus
 * of their own, make one manager call and let scoped owners release the replies and the connection
 * on every return path. ServiceState turns the name into a unit name, has the manager load that
 * unit, then reads two of its properties and maps the second to a service state. ListServices
 * walks the manager's unit array and keeps the service units. A bus or call failure becomes -1 or
 * false, not an exception.
 */
#include "platform/linux/LinuxServiceManager.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/linux/LinuxSdBus.h"

namespace brindvel {
namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";
constexpr std::string_view kServiceSuffix = ".service";
// A manager that does not answer within this is taken as absent.
constexpr std::uint64_t kCallTimeoutMicroseconds = 3000000;

constexpr std::int32_t kStartPending = 2;
constexpr std::int32_t kStopPending = 3;

constexpr std::array<std::string_view, 11> kUnitSuffixes{
    ".service", ".socket", ".target", ".timer", ".mount", ".automount",
    ".path",    ".slice",  ".scope",  ".swap",  ".device"};

// LoadSdBus() is used without a null check here and below because OpenSystemBus has tested it
// before any bus, message or error record exists.
struct BusDeleter {
  void operator()(sd_bus* bus) const { LoadSdBus()->flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* message) const { LoadSdBus()->message_unref(message); }
};
struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

// Error records hold allocations of their own.
class CallError {
 public:
  ~CallError() { LoadSdBus()->error_free(&FError); }
  // Lets a CallError be passed as &error where the C calls expect an sd_bus_error*; the address is
  // that of the inner record, which the destructor frees.
  sd_bus_error* operator&() { return &FError; }

 private:
  sd_bus_error FError = SD_BUS_ERROR_NULL;
};

// Null when there is no libsystemd, no system bus or no manager on it.
Bus OpenSystemBus() {
  const SdBus* sd = LoadSdBus();
  if (sd == nullptr) return nullptr;
  sd_bus* bus = nullptr;
  if (sd->open_system(&bus) < 0) return nullptr;
  // Owned before the timeout is set, so a failure there still closes the connection.
  Bus owned(bus);
  if (sd->set_method_call_timeout(bus, kCallTimeoutMicroseconds) < 0) return nullptr;
  return owned;
}

// Reads one string property of the unit interface, or empty when the call fails. The library
// allocates the text with malloc, so it is copied and then released with free.
std::optional<std::string> UnitProperty(sd_bus* bus, const char* unitPath, const char* property) {
  CallError error;
  char* value = nullptr;
  if (LoadSdBus()->get_property_string(bus, kDestination, unitPath, kUnitInterface, property,
                                       &error, &value) < 0) {
    return std::nullopt;
  }
  const std::unique_ptr<char, FreeDeleter> owned(value);
  return std::string(value);
}

}  // namespace

// "backup" becomes "backup.service" and "my.app" becomes "my.app.service", while "data.mount"
// stays as it is. The size test demands something before the suffix, so a bare ".socket" does not
// count as a unit name.
std::string UnitNameOfService(const std::string& serviceName) {
  for (const std::string_view suffix : kUnitSuffixes) {
    if (serviceName.size() > suffix.size() && serviceName.ends_with(suffix)) return serviceName;
  }
  return serviceName + std::string(kServiceSuffix);
}

std::int32_t ServiceStateOfActiveState(const std::string& activeState) {
  if (activeState == "active") return scm::kStateRunning;
  if (activeState == "inactive" || activeState == "failed") return scm::kStateStopped;
  if (activeState == "deactivating") return kStopPending;
  // Everything not matched above lands here, such as "activating" and "reloading".
  return kStartPending;
}

// Answers -1 both when the manager cannot be asked and when it knows no such unit.
std::int32_t LinuxServiceManager::ServiceState(const std::string& serviceName) {
  const Bus bus = OpenSystemBus();
  if (!bus) return -1;
  // LoadUnit also answers for units that are installed but not loaded, and for missing ones.
  CallError error;
  sd_bus_message* reply = nullptr;
  const std::string unit = UnitNameOfService(serviceName);
  if (LoadSdBus()->call_method(bus.get(), kDestination, kManagerPath, kManagerInterface, "LoadUnit",
                               &error, &reply, "s", unit.c_str()) < 0) {
    return -1;
  }
  // unitPath below points into this reply, so the reply must stay alive until the last property is
  // read.
  const Message owned(reply);
  const char* unitPath = nullptr;
  if (LoadSdBus()->message_read(reply, "o", &unitPath) < 0) return -1;
  const auto loadState = UnitProperty(bus.get(), unitPath, "LoadState");
  // Without this test a missing unit would go on to its ActiveState, which systemd gives as
  // "inactive", and would pass for a stopped service.
  if (!loadState || *loadState == "not-found") return -1;
  const auto activeState = UnitProperty(bus.get(), unitPath, "ActiveState");
  if (!activeState) return -1;
  return ServiceStateOfActiveState(*activeState);
}

// Both filters are ignored. Names are appended, so entries already in the vector stay.
bool LinuxServiceManager::ListServices(std::uint32_t, std::uint32_t,
                                       std::vector<std::string>& names) {
  const Bus bus = OpenSystemBus();
  if (!bus) return false;
  CallError error;
  sd_bus_message* reply = nullptr;
  if (LoadSdBus()->call_method(bus.get(), kDestination, kManagerPath, kManagerInterface,
                               "ListUnits", &error, &reply, "") < 0) {
    return false;
  }
  const Message owned(reply);
  // The manager answered: whatever can be read of its list is listed.
  if (LoadSdBus()->message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(ssssssouso)") < 0)
    return true;
  const char* name = nullptr;
  const char* ignored[7] = {};
  std::uint32_t jobId = 0;
  // Each array element is read whole, though just the unit name is used, because the signature
  // must match the struct. The read answers 0 at the end of the array and a negative number on an
  // error, and either ends the loop.
  while (LoadSdBus()->message_read(reply, "(ssssssouso)", &name, &ignored[0], &ignored[1],
                                   &ignored[2], &ignored[3], &ignored[4], &ignored[5], &jobId,
                                   &ignored[6], &ignored[6]) > 0) {
    const std::string_view unit(name);
    if (unit.size() > kServiceSuffix.size() && unit.ends_with(kServiceSuffix)) {
      // "sshd.service" is listed as "sshd", a name that ServiceState turns back into the same
      // unit.
      names.emplace_back(unit.substr(0, unit.size() - kServiceSuffix.size()));
    }
  }
  return true;
}

}  // namespace brindvel
