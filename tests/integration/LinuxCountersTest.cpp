/*
 * Checks the LinuxCounterLibrary, which answers PDH-style counter paths on Linux, against figures
 * read here directly from /proc and statvfs. A test opens a query, adds counters by path, collects
 * and then reads the formatted values; rates and shares of time need two collects with some time
 * between them. Values that move between the two readings are compared within a tolerance. Tests
 * on the first fixture open their own queries, while the derived one opens a query before the test
 * and closes it after.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ProcFacts.h"
#include "TempDirectory.h"
#include "platform/linux/LinuxCounterLibrary.h"
#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "platform/linux/LinuxVolumes.h"

namespace brindvel {
namespace {

using testing::MeminfoBytes;

// Read here apart from the library, as a check on it.
double UptimeSeconds() {
  // The -1 remains if the file cannot be opened, and then fails the comparison. Of the two numbers
  // in the file, the first is the uptime.
  double seconds = -1;
  std::ifstream("/proc/uptime") >> seconds;
  return seconds;
}

int ProcessorCount() {
  std::ifstream stat("/proc/stat");
  std::string line;
  int count = 0;
  while (std::getline(stat, line)) {
    // Takes "cpu0", "cpu1" and so on but not the summary line, where a space follows "cpu" at
    // index 3.
    if (line.rfind("cpu", 0) == 0 && line[3] != ' ') ++count;
  }
  return count;
}

class LinuxCounters : public ::testing::Test {
 protected:
  // Puts the machine in front: for a computer HOST, \Memory\Commit Limit becomes
  // \\HOST\Memory\Commit Limit. The path has to bring its own leading backslash, or its first name
  // runs into the machine's.
  std::string Full(const std::string& path) { return "\\\\" + system.ComputerName() + path; }

  // Drops the call's own status: the library also marks a failed read in CStatus, which is what
  // callers check.
  PdhCounterValue Read(PdhCounterHandle counter, std::uint32_t format) {
    PdhCounterValue value;
    counters.GetFormattedCounterValue(counter, format, value);
    return value;
  }

  LinuxSystemInfo system;
  testing::TempDirectory directory;
  LinuxVolumes volumes;
  LinuxCounterLibrary counters{system, volumes};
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
  // With one collect the failure shows twice, in the returned status and in CStatus; the counters
  // below are plain readings and are valid at once.
  EXPECT_EQ(counters.GetFormattedCounterValue(cpu, pdh::kFmtLarge, value), pdh::kInvalidData);
  EXPECT_EQ(value.CStatus, pdh::kCStatusInvalidData);

  const auto up = Read(uptime, pdh::kFmtLarge);
  EXPECT_EQ(up.CStatus, pdh::kCStatusValidData);
  EXPECT_NEAR(static_cast<double>(up.largeValue), UptimeSeconds(), 2);
  const auto commitLimit = Read(limit, pdh::kFmtLarge);
  EXPECT_EQ(commitLimit.CStatus, pdh::kCStatusValidData);
  // The limit hardly moves, so it gets a fixed 64 MiB of slack; committed memory changes all the
  // time and gets a quarter of its value.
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
  // Closing the query ends its counters too: the status changes from invalid data to invalid
  // handle, though CStatus stays the same.
  EXPECT_EQ(counters.GetFormattedCounterValue(cpu, pdh::kFmtLarge, value), pdh::kInvalidHandle);
  EXPECT_EQ(value.CStatus, pdh::kCStatusInvalidData);
  EXPECT_EQ(counters.CollectQueryData(query), pdh::kInvalidHandle);
}

TEST_F(LinuxCounters, PathsThatNameNothingGetTheirStatus) {
  PdhQueryHandle query = 0;
  ASSERT_EQ(counters.OpenQuery(query), pdh::kSuccess);
  // The machine, object, counter and instance have a status of their own. An instance is refused
  // both when it is missing on Processor and when it is given to Memory, which has none. A path
  // that starts at the object, without a machine, is accepted.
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
  // Zero lengths and null buffers ask for the sizes; the call answers kMoreData and writes both
  // lengths.
  std::uint32_t counterLength = 0, instanceLength = 0;
  ASSERT_EQ(counters.EnumObjectItems("processor", nullptr, counterLength, nullptr, instanceLength,
                                     pdh::kDetailAll, 0),
            pdh::kMoreData);
  // Filled with 'x', so a byte the library counted but did not write would show in the comparison.
  std::string counterList(counterLength, 'x'), instanceList(instanceLength, 'x');
  ASSERT_EQ(counters.EnumObjectItems("Processor", counterList.data(), counterLength,
                                     instanceList.data(), instanceLength, pdh::kDetailAll, 0),
            pdh::kSuccess);
  // The names each end in a zero and a further zero ends the list: 17 + 12 + 18 + 12 + 17 + 1 =
  // 77. The length is given because a plain literal would stop at the first zero.
  EXPECT_EQ(counterList, std::string("% Processor Time\0% User Time\0% Privileged Time\0"
                                     "% Idle Time\0% Interrupt Time\0\0",
                                     77));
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
  // A buffer one byte short is answered like a missing one, with the full size put back into the
  // length, so a caller can retry at once.
  EXPECT_EQ(counterLength, needed);
  EXPECT_EQ(counters.EnumObjectItems("Nothing", nullptr, counterLength, nullptr, instanceLength,
                                     pdh::kDetailAll, 0),
            pdh::kCStatusNoObject);
}

TEST_F(LinuxCounters, ThreadsCollectQueriesOfTheirOwnAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> valid{0};
  for (int t = 0; t < 4; ++t) {
    // The four threads share the one library, each with queries of its own, so its shared state
    // must bear calls at the same time. Statuses are ignored here: a failed step leaves the value
    // invalid and so lowers the count.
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

// The full set, read here apart from the library as a check on it.
class LinuxCounterSet : public LinuxCounters {
 protected:
  // A fatal failure in SetUp makes googletest skip the test body, so tests can rely on an open
  // query.
  void SetUp() override { ASSERT_EQ(counters.OpenQuery(query), pdh::kSuccess); }
  void TearDown() override { counters.CloseQuery(query); }

  PdhCounterHandle Add(const std::string& path) {
    PdhCounterHandle counter = 0;
    EXPECT_EQ(counters.AddCounter(query, Full(path), counter), pdh::kSuccess) << path;
    return counter;
  }

  std::vector<std::string> Instances(const std::string& object) {
    // Processes come and go between the sizing call and the fetch: size again until they agree.
    std::string instanceList;
    PdhStatus status = pdh::kMoreData;
    // Starting from kMoreData makes the first pass run; any other status ends the loop, and ten
    // misses in a row leave kMoreData to fail the check below.
    for (int attempt = 0; attempt < 10 && status == pdh::kMoreData; ++attempt) {
      std::uint32_t counterLength = 0, instanceLength = 0;
      counters.EnumObjectItems(object, nullptr, counterLength, nullptr, instanceLength,
                               pdh::kDetailAll, 0);
      std::string counterList(counterLength, '\0');
      instanceList.assign(instanceLength, '\0');
      status = counters.EnumObjectItems(object, counterList.data(), counterLength,
                                        instanceList.data(), instanceLength, pdh::kDetailAll, 0);
    }
    EXPECT_EQ(status, pdh::kSuccess);
    std::vector<std::string> names;
    // Walks a list ended by an empty name: in "C:\0_Total\0\0" the names start at 0 and 3, and the
    // zero at 10 stops it. The size test covers a list of no bytes.
    for (std::size_t start = 0; start < instanceList.size() && instanceList[start] != '\0';) {
      names.emplace_back(instanceList.c_str() + start);
      start += names.back().size() + 1;
    }
    return names;
  }

  PdhQueryHandle query = 0;
};

std::string CommandName(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  std::getline(stat, text);
  // A command name may hold parentheses itself, so it runs from the first "(" to the last ")": "7
  // (a (b)) S" gives "a (b)".
  const std::size_t open = text.find('('), close = text.rfind(')');
  return text.substr(open + 1, close - open - 1);
}

TEST_F(LinuxCounterSet, EveryCounterReadsAfterTwoCollects) {
  const std::string interface = Instances("Network Interface").at(0);
  const std::string process = CommandName("1");
  // The order matters below: entry 9 is Context Switches/sec, entry 22 is Bytes Received/sec, both
  // rates, and the last is ID Process.
  const std::vector<std::string> paths = {
      "\\Processor(_Total)\\% Processor Time",
      "\\Processor(0)\\% User Time",
      "\\Processor(_Total)\\% Privileged Time",
      "\\Processor(_Total)\\% Idle Time",
      "\\Processor(_Total)\\% Interrupt Time",
      "\\System\\System Up Time",
      "\\System\\Processes",
      "\\System\\Threads",
      "\\System\\Processor Queue Length",
      "\\System\\Context Switches/sec",
      "\\Memory\\Available Bytes",
      "\\Memory\\Available KBytes",
      "\\Memory\\Available MBytes",
      "\\Memory\\Committed Bytes",
      "\\Memory\\Commit Limit",
      "\\Memory\\% Committed Bytes In Use",
      "\\Memory\\Cache Bytes",
      "\\Memory\\Pages/sec",
      "\\Memory\\Page Faults/sec",
      "\\Paging File(_Total)\\% Usage",
      "\\LogicalDisk(C:)\\% Free Space",
      "\\LogicalDisk(_Total)\\Free Megabytes",
      "\\Network Interface(" + interface + ")\\Bytes Received/sec",
      "\\Network Interface(" + interface + ")\\Bytes Sent/sec",
      "\\Network Interface(" + interface + ")\\Bytes Total/sec",
      "\\Process(" + process + ")\\% Processor Time",
      "\\Process(" + process + ")\\Working Set",
      "\\Process(" + process + ")\\Private Bytes",
      "\\Process(_Total)\\Thread Count",
      "\\Process(" + process + ")\\ID Process"};
  std::vector<PdhCounterHandle> handles;
  for (const std::string& path : paths) handles.push_back(Add(path));
  ASSERT_EQ(counters.CollectQueryData(query), pdh::kSuccess);
  // A rate needs a second collect.
  EXPECT_EQ(Read(handles[9], pdh::kFmtDouble).CStatus, pdh::kCStatusInvalidData);
  EXPECT_EQ(Read(handles[22], pdh::kFmtDouble).CStatus, pdh::kCStatusInvalidData);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(counters.CollectQueryData(query), pdh::kSuccess);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const PdhCounterValue value = Read(handles[i], pdh::kFmtDouble);
    EXPECT_EQ(value.CStatus, pdh::kCStatusValidData) << paths[i];
    EXPECT_GE(value.doubleValue, 0.0) << paths[i];
  }
  // The plain command name has to stand for process 1 even if other processes share that name.
  EXPECT_EQ(Read(handles.back(), pdh::kFmtLarge).largeValue, 1);
}

TEST_F(LinuxCounterSet, ValuesAgreeWithProcAndStatvfs) {
  const auto available = Add("\\Memory\\Available Bytes");
  const auto swap = Add("\\Paging File(_Total)\\% Usage");
  const auto freeMegabytes = Add("\\LogicalDisk(C:)\\Free Megabytes");
  const auto freeSpace = Add("\\logicaldisk(c:)\\% Free Space");
  const auto processes = Add("\\System\\Processes");
  const auto busy = Add("\\Processor(_Total)\\% Processor Time");
  const auto idle = Add("\\Processor(_Total)\\% Idle Time");
  const auto user = Add("\\Processor(_Total)\\% User Time");
  const auto privileged = Add("\\Processor(_Total)\\% Privileged Time");
  counters.CollectQueryData(query);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  counters.CollectQueryData(query);

  EXPECT_NEAR(Read(available, pdh::kFmtDouble).doubleValue, MeminfoBytes("MemAvailable"),
              0.2 * MeminfoBytes("MemTotal"));
  const double swapTotal = MeminfoBytes("SwapTotal");
  // Without swap the usage is 0 instead of a division by zero; with a total of 1000 and 750 free
  // it is 25.
  const double swapUsed =
      swapTotal > 0 ? 100 * (swapTotal - MeminfoBytes("SwapFree")) / swapTotal : 0;
  EXPECT_NEAR(Read(swap, pdh::kFmtDouble).doubleValue, swapUsed, 5);

  struct statvfs root {};
  ASSERT_EQ(statvfs("/", &root), 0);
  // f_bavail counts the blocks open to unprivileged users, so space reserved for root does not
  // count as free; both counts are in units of f_frsize.
  const double rootFree = static_cast<double>(root.f_bavail) * static_cast<double>(root.f_frsize);
  const double rootTotal = static_cast<double>(root.f_blocks) * static_cast<double>(root.f_frsize);
  EXPECT_NEAR(Read(freeMegabytes, pdh::kFmtDouble).doubleValue, rootFree / (1024 * 1024), 256);
  EXPECT_NEAR(Read(freeSpace, pdh::kFmtDouble).doubleValue, 100 * rootFree / rootTotal, 1);

  int processDirectories = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // A directory under /proc whose name is all digits is a process; the slack of 20 below allows
    // for those that start or end meanwhile.
    if (name.find_first_not_of("0123456789") == std::string::npos) ++processDirectories;
  }
  EXPECT_NEAR(Read(processes, pdh::kFmtDouble).doubleValue, processDirectories, 20);

  // The shares of one interval add up.
  const double busyShare = Read(busy, pdh::kFmtDouble).doubleValue;
  // The tolerance can be this small because the counters are computed from the same two collects,
  // with no new reading in between.
  EXPECT_NEAR(busyShare + Read(idle, pdh::kFmtDouble).doubleValue, 100, 1e-6);
  EXPECT_NEAR(
      Read(user, pdh::kFmtDouble).doubleValue + Read(privileged, pdh::kFmtDouble).doubleValue,
      busyShare, 1e-6);
}

TEST_F(LinuxCounterSet, InstancesNameWhatIsThere) {
  const auto drives = Instances("LogicalDisk");
  EXPECT_EQ(drives, (std::vector<std::string>{"C:", "_Total"}));
  EXPECT_EQ(Instances("Paging File"), std::vector<std::string>{"_Total"});
  const auto processes = Instances("Process");
  // /proc/self is the process that reads it, so the name looked for is the test program's own.
  EXPECT_NE(std::find(processes.begin(), processes.end(), CommandName("self")), processes.end());
  ASSERT_FALSE(processes.empty());
  EXPECT_EQ(processes.back(), "_Total");
  const auto interfaces = Instances("Network Interface");
  std::ifstream netDev("/proc/net/dev");
  std::string line;
  std::size_t lines = 0;
  while (std::getline(netDev, line)) ++lines;
  // The first two lines of /proc/net/dev are headings.
  EXPECT_EQ(interfaces.size(), lines - 2);
  PdhCounterHandle counter = 0;
  // The path is well formed and the object and counter exist, so the instance alone is at fault.
  EXPECT_EQ(counters.AddCounter(query, Full("\\Process(no such process)\\Working Set"), counter),
            pdh::kCStatusNoInstance);
  EXPECT_EQ(counters.AddCounter(query, Full("\\LogicalDisk(Q:)\\% Free Space"), counter),
            pdh::kCStatusNoInstance);
}

}  // namespace
}  // namespace brindvel
