#pragma once

#include "platform/Platform.h"

namespace brindvel {

class Win32SystemInfo final : public SystemInfo {
 public:
  // Takes the decimal separator of the locale in force now, at the start of the process.
  Win32SystemInfo();

  std::string ComputerName() override;
  std::uint16_t SystemDefaultLanguage() override;
  bool IsWindowsNT4() override;
  std::string DecimalSeparator() override { return FDecimalSeparator; }
  FileVersion ExecutableFileVersion() override;

 private:
  std::string FDecimalSeparator;
};

}  // namespace brindvel
