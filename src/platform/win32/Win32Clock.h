/*
 * Declares the Windows clock, which keeps no state of its own between calls.
 */
#pragma once

#include "platform/Platform.h"

namespace brindvel {

class Win32Clock final : public Clock {
 public:
  LocalDateTime LocalNow() override;
  LocalDateTime FileTimeToLocal(FileTime utc) override;
  void Sleep(std::uint32_t milliseconds) override;
};

}  // namespace brindvel
