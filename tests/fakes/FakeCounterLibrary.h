#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel::fakes {

// Counters scripted by full path: an addition status and the readings that successive reads
// give (the last one repeats). Paths never scripted fail to add with "no object". Reads keep the
// Performance Data Helper's contract: a handle that was never added, or a failing format call,
// returns its status and leaves the record untouched; a reading whose own status is not valid
// is written and answered with "invalid data".
class FakeCounterLibrary : public CounterLibrary {
 public:
  void SetCounter(const std::string& fullPath, std::vector<PdhCounterValue> readings,
                  PdhStatus addStatus = pdh::kSuccess);
  // A rate counter: the n-th collect of its query finds counts[n-1] (the last one repeats), and
  // its value is the difference between the last two collects of its query; invalid data before
  // the second.
  void SetRateCounter(const std::string& fullPath, std::vector<double> counts);
  // A counter that only the English-name addition knows.
  void SetEnglishCounter(const std::string& fullPath, std::vector<PdhCounterValue> readings);
  void SetInstances(const std::string& objectName, std::vector<std::string> instances);
  // Like the Performance Data Helper: an object's instances are enumerated as they were when it
  // was first enumerated, until RefreshObjects.
  bool cachesInstances = false;
  // Called with an object's instances after each sizing call, to change them before the fetch.
  std::function<void(std::vector<std::string>& instances)> afterSizing;
  int Refreshes() const;

  PdhStatus openStatus = pdh::kSuccess;
  PdhStatus collectStatus = pdh::kSuccess;
  // Not 0: every format call fails with it.
  PdhStatus formatStatus = pdh::kSuccess;

  // The English-name addition of Windows Vista and later; paths never scripted for it fail with
  // "no counter".
  PdhStatus AddEnglishCounter(PdhQueryHandle query, const std::string& fullCounterPath,
                              PdhCounterHandle& counter);

  std::vector<std::string> AddedPaths() const;
  std::vector<std::string> EnglishAddedPaths() const;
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
  PdhStatus RefreshObjects() override;

 private:
  struct Script {
    PdhStatus addStatus = pdh::kSuccess;
    std::vector<PdhCounterValue> readings;
    std::size_t next = 0;
    std::vector<double> rateCounts;
  };

  PdhCounterValue RateReading(const Script& script, PdhCounterHandle counter) const;

  PdhStatus AddScripted(std::map<std::string, Script>& scripts, const std::string& fullCounterPath,
                        PdhStatus unknownStatus, PdhCounterHandle& counter);

  mutable std::mutex FLock;
  std::map<std::string, Script> FScripts;
  std::map<std::string, Script> FEnglishScripts;
  std::map<std::string, std::vector<std::string>> FInstances;
  std::map<std::string, std::vector<std::string>> FCachedInstances;
  int FRefreshes = 0;
  // Map nodes stay where they are, so a handle can point at its script.
  std::map<PdhCounterHandle, Script*> FCounters;
  std::map<PdhCounterHandle, PdhQueryHandle> FCounterQueries;
  std::map<PdhQueryHandle, std::size_t> FQueryCollects;
  std::vector<std::string> FAdded;
  std::vector<std::string> FEnglishAdded;
  PdhQueryHandle FNextHandle = 1;
  int FOpenQueries = 0;
  int FCollects = 0;
};

// A reading with status 0 (valid data).
PdhCounterValue Reading(double value, std::uint32_t cstatus = pdh::kCStatusValidData);

}  // namespace brindvel::fakes
