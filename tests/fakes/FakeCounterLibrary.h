#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel::fakes {

// Counters scripted by full path: an addition status and the readings that successive reads
// give (the last one repeats). Paths never scripted fail to add with "no object".
class FakeCounterLibrary : public CounterLibrary {
 public:
  void SetCounter(const std::string& fullPath, std::vector<PdhCounterValue> readings,
                  PdhStatus addStatus = pdh::kSuccess);
  void SetInstances(const std::string& objectName, std::vector<std::string> instances);

  PdhStatus openStatus = pdh::kSuccess;
  PdhStatus collectStatus = pdh::kSuccess;
  PdhStatus formatStatus = pdh::kSuccess;

  std::vector<std::string> AddedPaths() const;
  int OpenQueries() const;
  int Collects() const;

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

 private:
  struct Script {
    PdhStatus addStatus = pdh::kSuccess;
    std::vector<PdhCounterValue> readings;
    std::size_t next = 0;
  };

  mutable std::mutex FLock;
  std::map<std::string, Script> FScripts;
  std::map<std::string, std::vector<std::string>> FInstances;
  std::map<PdhCounterHandle, std::string> FCounters;
  std::vector<std::string> FAdded;
  PdhQueryHandle FNextHandle = 1;
  int FOpenQueries = 0;
  int FCollects = 0;
};

// A reading with status 0 (valid data).
PdhCounterValue Reading(double value, std::uint32_t cstatus = pdh::kCStatusValidData);

}  // namespace brindvel::fakes
