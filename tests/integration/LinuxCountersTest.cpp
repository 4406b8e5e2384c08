#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/LinuxCounterLibrary.h"
#include "platform/linux/LinuxSystemInfo.h"

namespace brindvel {
namespace {

// Read here apart from the library, as a check on it.
double MeminfoBytes(const std::string& field) {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  double kilobytes = 0;
  std::string unit;
  while (meminfo >> name >> kilobytes) {
    std::getline(meminfo, unit);
    if (name == field + ":") return kilobytes * 1024;
  }
  return -1;
}

double UptimeSeconds() {
  double seconds = -1;
  std::ifstream("/proc/uptime") >> seconds;
  return seconds;
}

int ProcessorCount() {
  std::ifstream stat("/proc/stat");
  std::string line;
  int count = 0;
  while (std::getline(stat, line)) {
    if (line.rfind("cpu", 0) == 0 && line[3] != ' ') ++count;
  }
  return count;
}

class LinuxCounters : public ::testing::Test {
 protected:
  std::string Full(const std::string& path) { return "\\\\" + system.ComputerName() + path; }

  PdhCounterValue Read(PdhCounterHandle counter, std::uint32_t format) {
    PdhCounterValue value;
    counters.GetFormattedCounterValue(counter, format, value);
    return value;
  }

  LinuxSystemInfo system;
  LinuxCounterLibrary counters{system};
};

TEST_F(LinuxCounters, StandingCountersAgreeWithProc) {
  PdhQueryHandle query = 0;
  ASSERT_EQ(counters.OpenQuery(query), pdh::kSuccess);
  PdhCounterHandle cpu = 0, uptime = 0, limit = 0, committed = 0;
  // The names are matched without case, as the defaults write them.
  ASSERT_EQ(counters.AddCounter(query, Full("\\Processor(_total)\\% Processor Time"), cpu), 0u);
  ASSERT_EQ(counters.AddCounter(query, Full("\\System\\System Up Time"), uptime), 0u);
  ASSERT_EQ(counters.AddCounter(query, Full("\\MEMORY\\commit limit"), limit), 0u);
  ASSERT_EQ(counters.AddCounter(query, Full("\\Memory\\Committed Bytes"), committed), 0u);

  ASSERT_EQ(counters.CollectQueryData(query), pdh::kSuccess);
  // A rate needs two collects.
  PdhCounterValue value;
  EXPECT_EQ(counters.GetFormattedCounterValue(cpu, pdh::kFmtLarge, value), pdh::kInvalidData);
  EXPECT_EQ(value.CStatus, pdh::kCStatusInvalidData);

  const auto up = Read(uptime, pdh::kFmtLarge);
  EXPECT_EQ(up.CStatus, pdh::kCStatusValidData);
  EXPECT_NEAR(static_cast<double>(up.largeValue), UptimeSeconds(), 2);
  const auto commitLimit = Read(limit, pdh::kFmtLarge);
  EXPECT_EQ(commitLimit.CStatus, pdh::kCStatusValidData);
  EXPECT_NEAR(static_cast<double>(commitLimit.largeValue), MeminfoBytes("CommitLimit"),
              64 * 1024 * 1024);
  const auto committedBytes = Read(committed, pdh::kFmtDouble);
  EXPECT_EQ(committedBytes.CStatus, pdh::kCStatusValidData);
  EXPECT_NEAR(committedBytes.doubleValue, MeminfoBytes("Committed_AS"),
              0.25 * MeminfoBytes("Committed_AS"));

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(counters.CollectQueryData(query), pdh::kSuccess);
  const auto load = Read(cpu, pdh::kFmtDouble);
  EXPECT_EQ(load.CStatus, pdh::kCStatusValidData);
  EXPECT_GE(load.doubleValue, 0.0);
  EXPECT_LE(load.doubleValue, 100.0);
  EXPECT_EQ(counters.CloseQuery(query), pdh::kSuccess);
  EXPECT_EQ(counters.GetFormattedCounterValue(cpu, pdh::kFmtLarge, value), pdh::kInvalidHandle);
  EXPECT_EQ(value.CStatus, pdh::kCStatusInvalidData);
  EXPECT_EQ(counters.CollectQueryData(query), pdh::kInvalidHandle);
}

TEST_F(LinuxCounters, PathsThatNameNothingGetTheirStatus) {
  PdhQueryHandle query = 0;
  ASSERT_EQ(counters.OpenQuery(query), pdh::kSuccess);
  const std::pair<std::string, PdhStatus> cases[] = {
      {"\\\\" + system.ComputerName() + "x\\Memory\\Commit Limit", pdh::kCStatusNoMachine},
      {Full("\\Nothing\\Commit Limit"), pdh::kCStatusNoObject},
      {Full("\\Memory\\Nothing"), pdh::kCStatusNoCounter},
      {Full("\\Processor(99999)\\% Processor Time"), pdh::kCStatusNoInstance},
      {Full("\\Processor\\% Processor Time"), pdh::kCStatusNoInstance},
      {Full("\\Memory(x)\\Commit Limit"), pdh::kCStatusNoInstance},
      {Full("Memory\\Commit Limit"), pdh::kCStatusBadCountername},
      {"", pdh::kCStatusBadCountername},
      {"\\Memory\\Commit Limit", pdh::kSuccess},
      {Full("\\Processor(0)\\% Processor Time"), pdh::kSuccess},
  };
  for (const auto& [path, status] : cases) {
    PdhCounterHandle counter = 0;
    EXPECT_EQ(counters.AddCounter(query, path, counter), status) << path;
  }
  PdhCounterHandle counter = 0;
  EXPECT_EQ(counters.AddCounter(query + 1000, Full("\\Memory\\Commit Limit"), counter),
            pdh::kInvalidHandle);
  PdhQueryHandle empty = 0;
  counters.OpenQuery(empty);
  EXPECT_EQ(counters.CollectQueryData(empty), pdh::kNoData);
}

TEST_F(LinuxCounters, ObjectItemsAnswerTheirSizesFirst) {
  std::uint32_t counterLength = 0, instanceLength = 0;
  ASSERT_EQ(counters.EnumObjectItems("processor", nullptr, counterLength, nullptr, instanceLength,
                                     pdh::kDetailAll, 0),
            pdh::kMoreData);
  std::string counterList(counterLength, 'x'), instanceList(instanceLength, 'x');
  ASSERT_EQ(counters.EnumObjectItems("Processor", counterList.data(), counterLength,
                                     instanceList.data(), instanceLength, pdh::kDetailAll, 0),
            pdh::kSuccess);
  EXPECT_EQ(counterList, std::string("% Processor Time\0\0", 18));
  std::string expected;
  for (int i = 0; i < ProcessorCount(); ++i) expected += std::to_string(i) + '\0';
  EXPECT_EQ(instanceList, expected + std::string("_Total\0\0", 8));

  counterLength = instanceLength = 0;
  EXPECT_EQ(counters.EnumObjectItems("Memory", nullptr, counterLength, nullptr, instanceLength,
                                     pdh::kDetailAll, 0),
            pdh::kMoreData);
  EXPECT_EQ(instanceLength, 0u);
  const std::uint32_t needed = counterLength;
  counterList.assign(needed - 1, 'x');  // one short
  counterLength = needed - 1;
  EXPECT_EQ(counters.EnumObjectItems("Memory", counterList.data(), counterLength, nullptr,
                                     instanceLength, pdh::kDetailAll, 0),
            pdh::kMoreData);
  EXPECT_EQ(counterLength, needed);
  EXPECT_EQ(counters.EnumObjectItems("Nothing", nullptr, counterLength, nullptr, instanceLength,
                                     pdh::kDetailAll, 0),
            pdh::kCStatusNoObject);
}

TEST_F(LinuxCounters, ThreadsCollectQueriesOfTheirOwnAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> valid{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        PdhQueryHandle query = 0;
        PdhCounterHandle counter = 0;
        counters.OpenQuery(query);
        counters.AddCounter(query, Full("\\Processor(_Total)\\% Processor Time"), counter);
        counters.CollectQueryData(query);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        counters.CollectQueryData(query);
        PdhCounterValue value;
        counters.GetFormattedCounterValue(counter, pdh::kFmtDouble, value);
        if (value.CStatus == pdh::kCStatusValidData) ++valid;
        counters.CloseQuery(query);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 15 ms is one or two clock ticks: most reads see time pass.
  EXPECT_GT(valid.load(), 40);
}

}  // namespace
}  // namespace brindvel
