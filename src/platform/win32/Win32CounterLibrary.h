#pragma once

#include "platform/EnglishNameFallback.h"
#include "platform/Platform.h"

namespace brindvel {

// The Performance Data Helper (pdh.dll), through its ANSI entry points.
class Win32CounterLibrary final : public CounterLibrary {
 public:
  PdhStatus OpenQuery(PdhQueryHandle& query) override;
  PdhStatus AddCounter(PdhQueryHandle query, const std::string& fullCounterPath,
                       PdhCounterHandle& counter) override;
  PdhStatus CollectQueryData(PdhQueryHandle query) override;
  PdhStatus GetFormattedCounterValue(PdhCounterHandle counter, std::uint32_t format,
                                     PdhCounterValue& value) override;
  PdhStatus CloseQuery(PdhQueryHandle query) override;
  PdhStatus EnumObjectItems(const std::string& objectName, char* counterList,
                            std::uint32_t& counterListLength, char* instanceList,
                            std::uint32_t& instanceListLength, std::uint32_t detailLevel,
                            std::uint32_t flags) override;
  PdhStatus RefreshObjects() override;

  // PdhAddEnglishCounterA, looked up at run time: Windows before Vista does not have it, and the
  // program must still start there. Empty where it is missing.
  static EnglishNameFallback::AddCall EnglishAddition();
};

}  // namespace brindvel
