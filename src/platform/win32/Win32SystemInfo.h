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
  // In the ANSI code page, never a best-fit look-alike: a character the code page lacks is its
  // default character.
  std::string EightBitTextOf(const std::u16string& text, bool& lost) override;

 private:
  std::string FDecimalSeparator;
};

}  // namespace brindvel
