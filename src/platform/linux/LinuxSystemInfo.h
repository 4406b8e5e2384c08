#pragma once

#include "platform/Platform.h"

namespace brindvel {

class LinuxSystemInfo final : public SystemInfo {
 public:
  // Takes the decimal separator of the locale that the environment names, as it is at start.
  LinuxSystemInfo();

  // The host name up to its first dot, at most 15 characters.
  std::string ComputerName() override;
  // From LC_ALL, else LC_MESSAGES, else LANG.
  std::uint16_t SystemDefaultLanguage() override;
  bool IsWindowsNT4() override { return false; }
  std::string DecimalSeparator() override { return FDecimalSeparator; }
  // The version compiled in from the build's one version source.
  FileVersion ExecutableFileVersion() override;
  // In UTF-8: only an unpaired surrogate is lost.
  std::string EightBitTextOf(const std::u16string& text, bool& lost) override;

 private:
  std::string FDecimalSeparator;
};

}  // namespace brindvel
