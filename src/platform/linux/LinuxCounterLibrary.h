#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Platform.h"
#include "platform/linux/LinuxCounterObjects.h"

namespace brindvel {

// Performance counters with the Windows names, read from /proc by the table of
// LinuxCounterObjects. Queries are independent: each has a lock of its own, so threads with
// queries of their own collect at the same time.
class LinuxCounterLibrary final : public CounterLibrary {
 public:
  // The computer name that full counter paths must carry; the drives of LogicalDisk.
  LinuxCounterLibrary(SystemInfo& systemInfo, Volumes& volumes);

  PdhStatus OpenQuery(PdhQueryHandle& query) override;
  PdhStatus AddCounter(PdhQueryHandle query, const std::string& fullCounterPath,
                       PdhCounterHandle& counter) override;
  std::vector<PdhStatus> AddCounters(PdhQueryHandle query,
                                     const std::vector<std::string>& fullCounterPaths,
                                     std::vector<PdhCounterHandle>& counters) override;
  PdhStatus CollectQueryData(PdhQueryHandle query) override;
  PdhStatus GetFormattedCounterValue(PdhCounterHandle counter, std::uint32_t format,
                                     PdhCounterValue& value) override;
  PdhStatus CloseQuery(PdhQueryHandle query) override;
  PdhStatus EnumObjectItems(const std::string& objectName, char* counterList,
                            std::uint32_t& counterListLength, char* instanceList,
                            std::uint32_t& instanceListLength, std::uint32_t detailLevel,
                            std::uint32_t flags) override;

 private:
  struct Reading {
    RawCounterValue raw;
    std::chrono::steady_clock::time_point time;
  };
  struct Counter {
    const ObjectDefinition* object;
    const CounterDefinition* definition;
    std::string instance;
    std::optional<Reading> previous;
    std::optional<Reading> current;
    int collects = 0;
  };
  struct Query {
    std::mutex lock;
    std::vector<Counter> counters;
    std::vector<PdhCounterHandle> handles;
  };
  struct CounterRef {
    std::shared_ptr<Query> query;
    std::size_t index;
  };

  // The instances of each object as one snapshot of /proc shows them, taken when first needed.
  struct InstanceView {
    explicit InstanceView(Volumes& volumes) : snapshot(volumes) {}
    const std::vector<std::string>& Of(const ObjectDefinition& object);

    ProcSnapshot snapshot;
    std::map<const ObjectDefinition*, std::vector<std::string>> instances;
  };

  PdhStatus AddOne(PdhQueryHandle query, const std::string& fullCounterPath,
                   PdhCounterHandle& counter, InstanceView& view);
  std::shared_ptr<Query> FindQuery(PdhQueryHandle query);
  std::optional<CounterRef> FindCounter(PdhCounterHandle counter);
  // The value shown, or the status that says why there is none.
  static std::optional<double> Formatted(const Counter& counter, PdhStatus& cstatus);

  SystemInfo& FSystemInfo;
  Volumes& FVolumes;
  std::mutex FLock;  // guards the handle tables
  std::uintptr_t FNextHandle = 1;
  std::map<PdhQueryHandle, std::shared_ptr<Query>> FQueries;
  std::map<PdhCounterHandle, CounterRef> FCounters;
};

}  // namespace brindvel
