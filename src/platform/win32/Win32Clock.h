#pragma once

#include "platform/Platform.h"

namespace brindvel::win32 {

class Win32Clock final : public Clock {
 public:
  LocalDateTime LocalNow() override;
  LocalDateTime FileTimeToLocal(FileTime utc) override;
  void Sleep(std::uint32_t milliseconds) override;
};

}  // namespace brindvel::win32
