#pragma once

#include "platform/Platform.h"

namespace brindvel {

// Services are systemd units, asked over the system bus. A name without a unit suffix means a
// .service unit. Without a system bus or without systemd on it, the manager cannot be opened.
class LinuxServiceManager final : public ServiceManager {
 public:
  std::vector<std::int32_t> ServiceStates(const std::vector<std::string>& serviceNames) override;
  // The loaded service units, without their ".service" suffix, in the manager's order.
  bool ListServices(std::uint32_t serviceType, std::uint32_t serviceState,
                    std::vector<std::string>& names) override;
};

// The service state of a unit's ActiveState: active is running, inactive and failed are stopped,
// the transitions are pending states.
std::int32_t ServiceStateOfActiveState(const std::string& activeState);

// What the manager accepts as a unit name, so that one name it would refuse does not fail the
// call for all the others: at most 255 bytes of letters, digits and ":-_.\@", a name before a
// unit type suffix, and no template ("x@.service") or instance without its template ("@x").
bool IsValidUnitName(const std::string& unit);

// The unit a service name means: the name itself when it carries a unit suffix, else NAME.service.
std::string UnitNameOfService(const std::string& serviceName);

}  // namespace brindvel
