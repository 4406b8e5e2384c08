#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FakePlatform.h"
#include "LoopbackClient.h"
#include "TempDirectory.h"
#include "metrics/MetricsScrape.h"
#include "platform/linux/LinuxFiles.h"
#include "service/Brindvel.h"

namespace brindvel {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackClient;

constexpr const char* kSettingsKey = "Software\\Brindvel\\Params";
constexpr const char* kPlugin = "[PerfData]\nfree=\\Memory\\Available Bytes\n";
constexpr std::uint32_t kCap = 4096;

// A Munin base directory with files of every kind under plug-in names: the agent reads it through
// this system's own file functions, everything else is faked.
class PluginFolderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(base / "etc");
    fs::create_directories(base / "plugins");
    fs::create_directories(outside / "x");
    // Lies in a second temporary directory, so a link to it leads out of the agent's folders.
    std::ofstream(outside / "secret") << "root:$6$hash:19000:0:99999:7:::\n";
    for (const char* folder : {"etc", "plugins"}) {
      // The std::string makes this a comparison of text; two plain pointers would be compared by
      // address.
      const std::string extension = folder == std::string("etc") ? ".cfg" : ".ini";
      const std::string in = base / folder + "/";
      std::ofstream(in + "good" + extension)
          << (extension == ".ini" ? kPlugin : "graph_title ok\n");
      // A link is no reason for refusal by itself: this one leads to a file in the same folder and
      // has to be read like it.
      fs::create_symlink(in + "good" + extension, in + "inside" + extension);
      fs::create_symlink(outside / "secret", in + "leak" + extension);
      // Reading this device never reaches an end, so the agent must refuse it before trying to
      // read it whole.
      fs::create_symlink("/dev/zero", in + "zero" + extension);
      // Opening a fifo for reading normally waits for a writer, and none ever comes here.
      ASSERT_EQ(mkfifo((in + "fifo" + extension).c_str(), 0600), 0);
      fs::create_directory(in + "dir" + extension);
      // One byte over the cap, 4097 against 4096, the smallest size that must be refused.
      std::ofstream(in + "big" + extension) << std::string(kCap + 1, '#');
      // A device node inside the folder where this user may make one.
      deviceMade = mknod((in + "null" + extension).c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    }
    // The value behind each good plug-in: its counter path names no computer, and fetch is
    // expected to answer 2048 from here.
    fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(2048)});
    fake.registry.SetDword(kSettingsKey, "port", 0);
    fake.registry.SetString(kSettingsKey, "Path", base.Path());
    fake.registry.SetDword(kSettingsKey, "MaxPluginFileBytes", kCap);
    service = std::make_unique<TBrindvel>(platform, 0);
    bool started = false;
    service->ServiceStart(started);
    // Checked before the thread starts, so a failed start leaves no loop to join.
    ASSERT_TRUE(started);
    loop = std::thread([this] { service->RunMessageLoop(); });
  }

  void TearDown() override { Stop(); }

  // Stops the service and the loop that serves its ports.
  void Stop() {
    bool stopped = false;
    // Also runs from TearDown after a test has stopped everything itself, or after a SetUp that
    // ended early; hence the checks for a missing service and a thread that is not joinable.
    if (service) service->ServiceStop(stopped);
    if (loop.joinable()) {
      service->QuitMessageLoop();
      loop.join();
    }
  }

  // Each command on a connection of its own, as a master asks.
  std::string Ask(const std::string& command) {
    LoopbackClient client(service->MuninPort());
    client.ReceiveUntil("\n");
    client.Send(command + "\n");
    // A list is a single line, while the other answers end with a dot on a line of its own.
    return client.ReceiveUntil(command.starts_with("list") ? "\n" : ".\n");
  }

  // A refused file gets the same reply as one that does not exist; the reason for the refusal goes
  // to the event log.
  std::string MissingConfig(const std::string& name) {
    return "# Unable to locate config file (" + base / "etc/" + name + ".cfg)\n.\n";
  }

  testing::TempDirectory base;
  testing::TempDirectory outside;
  bool deviceMade = false;
  fakes::FakePlatform fake;
  LinuxFiles files;
  Platform platform = fake.WithFiles(files);
  std::unique_ptr<TBrindvel> service;
  std::thread loop;
};

TEST_F(PluginFolderFiles, OnlyRegularFilesInsideTheirFolderAndUnderTheCapAreRead) {
  EXPECT_EQ(Ask("config good"), "graph_title ok\n.\n");
  EXPECT_EQ(Ask("config inside"), "graph_title ok\n.\n");
  EXPECT_EQ(Ask("fetch good"), "free.value 2048\n.\n");
  EXPECT_EQ(Ask("fetch inside"), "free.value 2048\n.\n");
  // Where no device node could be made, "null" is simply a missing file and gives the same
  // replies, so the loop holds either way.
  for (const char* refused : {"leak", "zero", "fifo", "dir", "big", "null"}) {
    EXPECT_EQ(Ask(std::string("config ") + refused), MissingConfig(refused)) << refused;
    EXPECT_EQ(Ask(std::string("fetch ") + refused), ".\n") << refused;
  }
  // In the file system's order.
  const std::string list = Ask("list");
  EXPECT_TRUE(list == "good inside\n" || list == "inside good\n") << list;

  // One warning naming each refused file, however often it is asked for.
  Ask("config leak");
  // The file was asked for twice, in the loop and again just above, yet the count stays at one.
  EXPECT_EQ(fake.eventSource.Count("Plug-in file refused (" + base / "etc/leak.cfg" +
                                   "): it leads out of its folder"),
            1);
  EXPECT_EQ(fake.eventSource.Count("Plug-in file refused (" + base / "plugins/fifo.ini" +
                                   "): not a regular file"),
            1);
  EXPECT_EQ(fake.eventSource.Count("Plug-in file refused (" + base / "etc/big.cfg" +
                                   "): larger than MaxPluginFileBytes"),
            1);
  // Comes last so that all checks have run by then; the skip merely reports that the device case
  // was not covered.
  if (!deviceMade) GTEST_SKIP() << "no device node could be made here";
}

TEST_F(PluginFolderFiles, TheScrapeReadsOnlyWhatFetchWouldRead) {
  const Telemetry telemetry;
  ScrapeCounters counters(platform);
  // Called on the test's own thread while the service's loop keeps running, without going through
  // a port.
  const std::string metrics = ScrapeMetrics(service->Readings(), platform, counters, telemetry);
  EXPECT_NE(metrics.find("plugin=\"good\""), std::string::npos);
  EXPECT_NE(metrics.find("plugin=\"inside\""), std::string::npos);
  for (const char* refused : {"leak", "zero", "fifo", "dir", "big", "null"}) {
    // The closing quote makes this match the whole plug-in name and not just its beginning.
    EXPECT_EQ(metrics.find(std::string("plugin=\"") + refused + "\""), std::string::npos);
  }
}

// A writer of the base directory swaps, as fast as it can, a folder on a file's path for a link out
// of the folder, and a file for such a link, while a master and a scraper ask for them.
TEST_F(PluginFolderFiles, ATreeSwappedUnderTheReadsNeverLeadsOut) {
  std::ofstream(outside / "shadow.cfg") << "SECRET\n";
  std::ofstream(outside / "shadow.ini") << "[PerfData]\nSECRET=\\Secret\\Counter\n";
  fake.counters.SetCounter("\\\\WS01\\Secret\\Counter", {fakes::Reading(1)});
  std::vector<std::pair<std::string, std::string>> swaps;
  for (const char* folder : {"etc", "plugins"}) {
    const std::string extension = folder == std::string("etc") ? ".cfg" : ".ini";
    const std::string in = base / folder + "/";
    // <folder>/b -> d/shadow, d a folder that trades places with dl -> <outside>.
    fs::create_directory(in + "d");
    std::ofstream(in + "d/shadow" + extension) << (extension == ".ini" ? "[PerfData]\n" : "in\n");
    fs::create_symlink(outside.Path(), in + "dl");
    fs::create_symlink("d/shadow" + extension, in + "b" + extension);
    // <folder>/c, a file that trades places with cl -> <outside>/shadow.
    std::ofstream(in + "c" + extension) << (extension == ".ini" ? "[PerfData]\n" : "in\n");
    fs::create_symlink(outside / ("shadow" + extension), in + "cl" + extension);
    swaps.emplace_back(in + "d", in + "dl");
    swaps.emplace_back(in + "c" + extension, in + "cl" + extension);
  }
  std::atomic<bool> done{false};
  std::atomic<int> swapped{0};
  std::thread swapper([&] {
    while (!done) {
      for (const auto& [one, other] : swaps) {
        if (renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0) {
          ++swapped;
        }
      }
    }
  });

  LoopbackClient master(service->MuninPort());
  master.ReceiveUntil("\n");
  const Telemetry telemetry;
  ScrapeCounters counters(platform);
  const char* commands[] = {"config b", "config c", "fetch b", "fetch c"};
  std::string leak;
  int readInside = 0;
  for (int i = 0; i < 10000; ++i) {
    std::string reply;
    if (i % 5 == 4) {
      reply = ScrapeMetrics(service->Readings(), platform, counters, telemetry);
    } else {
      master.Send(std::string(commands[i % 5]) + "\n");
      reply = master.ReceiveUntil(".\n");
      ASSERT_TRUE(reply.ends_with(".\n")) << commands[i % 5] << ": " << reply;
      if (reply == "in\n.\n") ++readInside;
    }
    // The first leak ends the run: a leaked plug-in's counter makes each fetch wait.
    if (reply.find("SECRET") != std::string::npos) {
      leak = reply;
      break;
    }
  }
  done = true;
  swapper.join();
  EXPECT_EQ(leak, "");
  // The swaps ran under the reads, and the files were read whenever they lay inside.
  EXPECT_GT(swapped, 1000);
  EXPECT_GT(readInside, 0);
}

TEST_F(PluginFolderFiles, AFifoHoldsNoConnectionAndTheAgentStopsAtOnce) {
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  // All twenty requests are sent before any reply is read, half of them for each folder, so a
  // single open that waits on a fifo would hold up the others too.
  for (int i = 0; i < 20; ++i) {
    clients.push_back(std::make_unique<LoopbackClient>(service->MuninPort()));
    clients.back()->ReceiveUntil("\n");
    clients.back()->Send(i % 2 == 0 ? "config fifo\n" : "fetch fifo\n");
  }
  for (auto& client : clients) EXPECT_NE(client->ReceiveUntil(".\n"), "");
  // The time covers both the stop with its join and the service's destruction. A thread still
  // waiting on a fifo would keep the join from returning.
  const auto start = std::chrono::steady_clock::now();
  Stop();
  // Destroyed only after the loop's thread has been joined, as that thread uses the service.
  service.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace brindvel
