#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The Service Control Manager. Every call opens and closes its own handles and reads the
// manager's list of services once, over as many enumeration calls as the list needs.
class Win32ServiceManager final : public ServiceManager {
 public:
  std::vector<std::int32_t> ServiceStates(const std::vector<std::string>& serviceNames) override;
  bool ListServices(std::uint32_t serviceType, std::uint32_t serviceState,
                    std::vector<std::string>& names) override;
};

}  // namespace brindvel
