#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "platform/Platform.h"

namespace brindvel {

// A counter library that adds a counter under its English names when the system does not know
// its object or counter under the names given: paths written for an English system (the built-in
// standing counters, a checker's request, a plug-in file) then work on a localised one. A path
// that needed it is reported once as a warning event. Every other call goes to the library as is.
class EnglishNameFallback final : public CounterLibrary {
 public:
  // The system's English-name addition; empty where the system has none.
  using AddCall = std::function<PdhStatus(PdhQueryHandle, const std::string&, PdhCounterHandle&)>;

  EnglishNameFallback(CounterLibrary& counters, AddCall addEnglish, EventSource& events);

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

 private:
  void ReportOnce(const std::string& fullCounterPath);

  CounterLibrary& FCounters;
  AddCall FAddEnglish;
  EventSource& FEvents;
  std::mutex FLock;
  // Paths come from checkers too, so only so many are remembered; later ones are not reported.
  std::set<std::string> FReported;
};

}  // namespace brindvel
