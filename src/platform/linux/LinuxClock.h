#pragma once

#include "platform/Platform.h"

namespace brindvel {

class LinuxClock final : public Clock {
 public:
  LocalDateTime LocalNow() override;
  // Shifts by the offset from UTC in force now, not the one at the file's date.
  LocalDateTime FileTimeToLocal(FileTime utc) override;
  void Sleep(std::uint32_t milliseconds) override;
};

}  // namespace brindvel
