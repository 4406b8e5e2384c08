#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The Service Control Manager. Every call opens and closes its own handles.
class Win32ServiceManager final : public ServiceManager {
 public:
  std::int32_t ServiceState(const std::string& serviceName) override;
  bool ListServices(std::uint32_t serviceType, std::uint32_t serviceState,
                    std::vector<std::string>& names) override;
};

}  // namespace brindvel
