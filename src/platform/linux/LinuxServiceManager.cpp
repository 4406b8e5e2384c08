#include "platform/linux/LinuxServiceManager.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/linux/LinuxSdBus.h"

namespace brindvel {
namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr std::string_view kServiceSuffix = ".service";
// A manager that does not answer within this is taken as absent.
constexpr std::uint64_t kCallTimeoutMicroseconds = 3000000;

constexpr std::int32_t kStartPending = 2;
constexpr std::int32_t kStopPending = 3;

constexpr std::array<std::string_view, 11> kUnitSuffixes{
    ".service", ".socket", ".target", ".timer", ".mount", ".automount",
    ".path",    ".slice",  ".scope",  ".swap",  ".device"};

struct BusDeleter {
  void operator()(sd_bus* bus) const { LoadSdBus()->flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* message) const { LoadSdBus()->message_unref(message); }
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

// The fields of one entry of ListUnits and ListUnitsByNames: (ssssssouso).
struct UnitEntry {
  const char* name = nullptr;
  const char* loadState = nullptr;
  const char* activeState = nullptr;
};

// Calls visit for every entry of the unit array that the reply holds; whatever can be read of it.
void ForEachUnitEntry(sd_bus_message* reply, const std::function<void(const UnitEntry&)>& visit) {
  const SdBus* sd = LoadSdBus();
  if (sd->message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(ssssssouso)") < 0) return;
  UnitEntry entry;
  const char* ignored[5] = {};
  std::uint32_t jobId = 0;
  while (sd->message_read(reply, "(ssssssouso)", &entry.name, &ignored[0], &entry.loadState,
                          &entry.activeState, &ignored[1], &ignored[2], &ignored[3], &jobId,
                          &ignored[4], &ignored[4]) > 0) {
    visit(entry);
  }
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

bool IsValidUnitName(const std::string& unit) {
  constexpr std::size_t kMaxUnitName = 255;
  if (unit.size() > kMaxUnitName) return false;
  for (const char c : unit) {
    const bool valid = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == ':' || c == '-' || c == '_' || c == '.' || c == '\\' || c == '@';
    if (!valid) return false;
  }
  // A name before the type suffix, which must be a unit type.
  const std::size_t suffix = unit.rfind('.');
  if (suffix == std::string::npos || suffix == 0 ||
      std::find(kUnitSuffixes.begin(), kUnitSuffixes.end(),
                std::string_view(unit).substr(suffix)) == kUnitSuffixes.end()) {
    return false;
  }
  // An instance needs a template name before it and an instance name after it.
  const std::size_t at = unit.find('@');
  return at == std::string::npos || (at != 0 && at + 1 != suffix);
}

std::int32_t ServiceStateOfActiveState(const std::string& activeState) {
  if (activeState == "active") return scm::kStateRunning;
  if (activeState == "inactive" || activeState == "failed") return scm::kStateStopped;
  if (activeState == "deactivating") return kStopPending;
  // Everything not matched above lands here, such as "activating" and "reloading".
  return kStartPending;
}

// One ListUnitsByNames call for every name: like LoadUnit it also answers for units that are
// installed but not loaded (loading them), and for missing ones ("not-found").
std::vector<std::int32_t> LinuxServiceManager::ServiceStates(
    const std::vector<std::string>& serviceNames) {
  std::vector<std::int32_t> states(serviceNames.size(), -1);
  std::unordered_map<std::string, std::vector<std::size_t>> wanted;
  std::vector<std::string> units;
  for (std::size_t i = 0; i < serviceNames.size(); ++i) {
    std::string unit = UnitNameOfService(serviceNames[i]);
    if (!IsValidUnitName(unit)) continue;
    auto [found, isNew] = wanted.try_emplace(unit);
    found->second.push_back(i);
    if (isNew) units.push_back(std::move(unit));
  }
  if (units.empty()) return states;
  const Bus bus = OpenSystemBus();
  if (!bus) return states;
  const SdBus* sd = LoadSdBus();
  sd_bus_message* request = nullptr;
  if (sd->message_new_method_call(bus.get(), &request, kDestination, kManagerPath,
                                  kManagerInterface, "ListUnitsByNames") < 0) {
    return states;
  }
  const Message ownedRequest(request);
  std::vector<char*> list;
  for (std::string& unit : units) list.push_back(unit.data());
  list.push_back(nullptr);
  if (sd->message_append_strv(request, list.data()) < 0) return states;
  CallError error;
  sd_bus_message* reply = nullptr;
  if (sd->call(bus.get(), request, kCallTimeoutMicroseconds, &error, &reply) < 0) return states;
  const Message ownedReply(reply);
  ForEachUnitEntry(reply, [&](const UnitEntry& entry) {
    const auto found = wanted.find(entry.name);
    if (found == wanted.end() || std::string_view(entry.loadState) == "not-found") return;
    for (const std::size_t i : found->second) {
      states[i] = ServiceStateOfActiveState(entry.activeState);
    }
  });
  return states;
}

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
  ForEachUnitEntry(reply, [&](const UnitEntry& entry) {
    const std::string_view unit(entry.name);
    if (unit.size() > kServiceSuffix.size() && unit.ends_with(kServiceSuffix)) {
      names.emplace_back(unit.substr(0, unit.size() - kServiceSuffix.size()));
    }
  });
  return true;
}

}  // namespace brindvel
