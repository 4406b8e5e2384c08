/*
 * Runs the service on a loopback Munin port over real files and checks that its answer to "list"
 * follows the plug-in folder, while the folder is read again no more than needed. CountingFiles
 * stands between the service and LinuxFiles, counts the listings, and can change the folder after
 * one or refuse a watch. The fixture lays out the folders; a test calls Start before its first
 * List, then compares the names with the folder's state and the count with what a kept list should
 * cost.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "FakePlatform.h"
#include "LoopbackClient.h"
#include "TempDirectory.h"
#include "munin/KeptPluginList.h"
#include "platform/linux/LinuxFiles.h"
#include "service/Brindvel.h"

namespace brindvel {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackClient;

constexpr const char* kSettingsKey = "Software\\Brindvel\\Params";
// Set as MaxPluginFileBytes: a plug-in file of kCap + 1 = 65 bytes drops out of the list.
constexpr std::uint32_t kCap = 64;

// This system's files, with the listings of folders counted, and a change made right after a
// listing when the test asks for one.
class CountingFiles final : public Files {
 public:
  std::atomic<int> listings{0};
  std::function<void()> afterListing;  // set while no list runs
  bool refuseWatch = false;

  std::unique_ptr<OpenedFolder> OpenFolder(const std::string& folder) override {
    std::unique_ptr<OpenedFolder> opened = FReal.OpenFolder(folder);
    if (!opened) return nullptr;
    return std::make_unique<Folder>(*this, std::move(opened));
  }
  std::optional<FoundFile> FindFirstEntry(const std::string& pattern) override {
    return FReal.FindFirstEntry(pattern);
  }
  std::string ExecutablePath() override { return FReal.ExecutablePath(); }
  std::string LastErrorText() override { return FReal.LastErrorText(); }

 private:
  class Folder final : public OpenedFolder {
   public:
    Folder(CountingFiles& files, std::unique_ptr<OpenedFolder> real)
        : FFiles(files), FReal(std::move(real)) {}
    OpenedFolderFile OpenFile(const std::string& name, std::uint64_t maxBytes) override {
      return FReal->OpenFile(name, maxBytes);
    }
    std::vector<FolderEntry> Entries(const std::string& pattern, std::uint64_t maxBytes) override {
      std::vector<FolderEntry> entries = FReal->Entries(pattern, maxBytes);
      // Counted before the hook runs, so the hook sees the number of its own listing. The entries
      // are already read by then, so what the hook changes is on disk but missing from the result.
      ++FFiles.listings;
      if (FFiles.afterListing) FFiles.afterListing();
      return entries;
    }
    FolderWatchResult Watch() override {
      if (FFiles.refuseWatch) return {nullptr, "No space left on device"};
      return FReal->Watch();
    }

   private:
    CountingFiles& FFiles;
    std::unique_ptr<OpenedFolder> FReal;
  };

  LinuxFiles FReal;
};

// Truncates in place, so a file with several hard links changes under all of them, and a symbolic
// link is followed to its target. The temporary stream closes at the end of the statement, before
// the next step looks.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The descriptors of this process that are inotify instances.
int InotifyDescriptors() {
  int count = 0;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // With an error code, a descriptor that closes during the walk gives an empty path and is not
    // counted, where the other overload would throw.
    if (fs::read_symlink(fd.path(), error).string() == "anon_inode:inotify") ++count;
  }
  return count;
}

// The agent's Munin port over this system's files in <base>/current, a link to <base>/munin-1;
// everything else is faked.
class MuninKeptList : public ::testing::Test {
 protected:
  MuninKeptList() {
    fs::create_directories(base / "munin-1/plugins");
    fs::create_directories(base / "munin-1/etc");
    // The target is relative to base. The Path setting goes through this link, so a step can turn
    // it to another folder without touching the setting.
    fs::create_symlink("munin-1", base / "current");
    Write(plugins + "/cpu.ini", "");
    Write(plugins + "/memory.ini", "[PerfData]\n");
    // Port 0 lets the system choose a free port; Start asks the service which one it got.
    fake.registry.SetDword(kSettingsKey, "port", 0);
    fake.registry.SetString(kSettingsKey, "Path", base / "current");
    fake.registry.SetDword(kSettingsKey, "MaxPluginFileBytes", kCap);
  }
  ~MuninKeptList() override {
    if (!service) return;
    bool stopped = false;
    service->ServiceStop(stopped);
    service->QuitMessageLoop();
    loop.join();
  }

  void Start() {
    service = std::make_unique<TBrindvel>(platform, 0);
    bool started = false;
    service->ServiceStart(started);
    ASSERT_TRUE(started);
    loop = std::thread([this] { service->RunMessageLoop(); });
    client = std::make_unique<LoopbackClient>(service->MuninPort());
    // Takes the greeting off the connection, or the first List would read it as its reply.
    client->ReceiveUntil("\r\n");
  }

  // The names of a list, sorted: the file system's order is its own.
  std::string List() {
    client->Send("list\n");
    std::istringstream reply(client->ReceiveUntil("\n"));
    std::vector<std::string> names;
    for (std::string name; reply >> name;) names.push_back(name);
    std::sort(names.begin(), names.end());
    std::string sorted;
    for (const std::string& name : names) sorted += (sorted.empty() ? "" : " ") + name;
    return sorted;
  }

  testing::TempDirectory base;
  // Goes through the link, so once a step turns the link the same string names the new folder. It
  // must be declared after base, from which it is initialised.
  const std::string plugins = base / "current/plugins";
  fakes::FakePlatform fake;
  CountingFiles files;
  Platform platform = fake.WithFiles(files);
  std::unique_ptr<TBrindvel> service;
  std::thread loop;
  std::unique_ptr<LoopbackClient> client;
};

// Each change between two lists shows in the second; a folder that has not changed since is not
// listed again, unless an entry is reached from outside it as well.
TEST_F(MuninKeptList, EveryChangeShowsInTheNextList) {
  const std::string outside = base / "outside";
  // Each step starts from the folder the one before it left, so their order matters. Where kept is
  // true the second list must come without another listing; false makes no claim about the count.
  const struct Step {
    const char* what;
    std::function<void()> change;
    const char* names;
    bool kept;
  } steps[] = {
      {"a file added", [&] { Write(plugins + "/disk.ini", ""); }, "cpu disk memory", true},
      {"a file removed", [&] { fs::remove(plugins + "/disk.ini"); }, "cpu memory", true},
      {"a file renamed in",
       [&] {
         Write(outside, "");
         fs::rename(outside, plugins + "/net.ini");
       },
       "cpu memory net", true},
      {"a file renamed out", [&] { fs::rename(plugins + "/net.ini", outside); }, "cpu memory",
       true},
      {"a file renamed within", [&] { fs::rename(plugins + "/memory.ini", plugins + "/mem.ini"); },
       "cpu mem", true},
      {"a file grown past the cap",
       [&] { std::ofstream(plugins + "/mem.ini", std::ios::app) << std::string(kCap, 'x'); }, "cpu",
       true},
      {"a file cut back within the cap", [&] { fs::resize_file(plugins + "/mem.ini", 0); },
       "cpu mem", true},
      {"a file made a directory",
       [&] {
         fs::remove(plugins + "/mem.ini");
         fs::create_directory(plugins + "/mem.ini");
       },
       "cpu", true},
      {"a directory made a file",
       [&] {
         fs::remove(plugins + "/mem.ini");
         Write(plugins + "/mem.ini", "");
       },
       "cpu mem", true},
      {"a file made unreadable", [&] { fs::permissions(plugins + "/mem.ini", fs::perms::none); },
       "cpu mem", true},
      {"a file made a link out of the folder",
       [&] {
         fs::remove(plugins + "/mem.ini");
         // The target exists, left there by the step that renamed net.ini out. The name is dropped
         // because of where the link leads.
         fs::create_symlink(outside, plugins + "/mem.ini");
       },
       "cpu", false},
      {"a link to a file in a subfolder",
       [&] {
         fs::create_directory(plugins + "/sub");
         Write(plugins + "/sub/target", "");
         fs::remove(plugins + "/mem.ini");
         // The target stays inside the plug-in folder, so the name is listed, but a write in sub
         // raises no event on the plug-in folder itself. Such a list cannot be kept, and the next
         // step grows the target to show it.
         fs::create_symlink("sub/target", plugins + "/mem.ini");
       },
       "cpu mem", false},
      {"that file grown past the cap",
       [&] { Write(plugins + "/sub/target", std::string(kCap + 1, 'x')); }, "cpu", false},
      {"a file of two names",
       [&] {
         // Still a link at this point: without the removal, Write would fill sub/target instead of
         // making a new file.
         fs::remove(plugins + "/mem.ini");
         Write(plugins + "/mem.ini", "");
         fs::create_hard_link(plugins + "/mem.ini", base / "other-name");
       },
       "cpu mem", true},
      {"that file grown through its other name",
       [&] { Write(base / "other-name", std::string(kCap + 1, 'x')); }, "cpu", true},
      {"that file cut back through its other name",
       [&] { fs::resize_file(base / "other-name", 0); }, "cpu mem", true},
      {"a second name given to a file, which then grows through it",
       [&] {
         // cpu.ini had one name when the kept list was made. It then grows to 65 bytes through a
         // path outside the folder, so only mem remains.
         fs::create_hard_link(plugins + "/cpu.ini", base / "cpu-name");
         Write(base / "cpu-name", std::string(kCap + 1, 'x'));
       },
       "mem", true},
      {"the plug-in folder replaced",
       [&] {
         // An inotify watch follows the folder to its new name, so silence from it says nothing
         // about the folder now on the path.
         fs::rename(plugins, base / "munin-1/plugins.old");
         fs::create_directory(plugins);
         Write(plugins + "/swap.ini", "");
       },
       "swap", true},
      {"the plug-in folder removed", [&] { fs::remove_all(plugins); }, "", false},
      {"the plug-in folder made anew",
       [&] {
         fs::create_directory(plugins);
         Write(plugins + "/cpu.ini", "");
       },
       "cpu", true},
      {"the link on the path turned to another base folder",
       [&] {
         fs::create_directories(base / "munin-2/plugins");
         Write(base / "munin-2/plugins/load.ini", "");
         fs::create_symlink("munin-2", base / "next");
         // The rename replaces the link itself in one step, and nothing inside munin-1 changes.
         fs::rename(base / "next", base / "current");
       },
       "load", true},
      {"the base folder replaced",
       [&] {
         fs::rename(base / "munin-2", base / "munin-2.old");
         fs::create_directories(base / "munin-2/plugins");
         Write(base / "munin-2/plugins/uptime.ini", "");
       },
       "uptime", true},
  };
  Start();
  ASSERT_EQ(List(), "cpu memory");
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(List(), step.names) << step.what;
    // Taken after the first list, which may itself read the folder more than once.
    const int listings = files.listings;
    EXPECT_EQ(List(), step.names) << step.what << ", asked again";
    if (step.kept) {
      EXPECT_EQ(files.listings, listings) << step.what << ": listed again";
    }
    // A watch given up must close its descriptor, or the count would grow from step to step.
    EXPECT_LE(InotifyDescriptors(), 1) << step.what;
  }
}

// The first list reads the folder twice, before and after its files are watched, and the second
// reading is the one to keep. late.ini appears just after that reading, so the first reply lacks
// it, and the next list shows it only if the stale reading was thrown away.
TEST_F(MuninKeptList, AListingTheFolderChangedUnderIsNotKept) {
  Start();
  // Right after the listing that would be kept.
  files.afterListing = [&] {
    if (files.listings == 2) Write(plugins + "/late.ini", "");
  };
  EXPECT_EQ(List(), "cpu memory");
  EXPECT_EQ(List(), "cpu late memory");
}

// Whoever writes in the folder cannot make the agent hold more than the bound between lists.
TEST_F(MuninKeptList, AFolderOfMoreEntriesThanTheBoundIsListedAgainAtEveryList) {
  for (std::size_t i = 0; i < KeptPluginList::kMaxKeptEntries; ++i) {
    Write(plugins + "/p" + std::to_string(i) + ".ini", "");
  }
  Start();
  const auto count = [](const std::string& names) {
    return std::count(names.begin(), names.end(), ' ') + 1;
  };
  EXPECT_EQ(count(List()), KeptPluginList::kMaxKeptEntries + 2);
  EXPECT_EQ(count(List()), KeptPluginList::kMaxKeptEntries + 2);
  // Over the bound no second reading follows: one listing for each of the two lists.
  EXPECT_EQ(files.listings, 2);
  fs::remove(plugins + "/cpu.ini");
  fs::remove(plugins + "/memory.ini");
  // Listed, its files watched, listed again and kept.
  EXPECT_EQ(count(List()), KeptPluginList::kMaxKeptEntries);
  EXPECT_EQ(count(List()), KeptPluginList::kMaxKeptEntries);
  // Two listings from above, two for the third list and none for the fourth: 2 + 2 + 0 = 4.
  EXPECT_EQ(files.listings, 4);
}

// Lists from several connections while the folder changes: each answers the folder as it was or
// as it became, and once the changes end every one answers its last state.
TEST_F(MuninKeptList, ListsOfManyConnectionsWhileTheFolderChanges) {
  Start();
  std::atomic<bool> changing{true};
  std::thread changer([&] {
    for (int i = 0; i < 2000; ++i) {
      Write(plugins + "/disk.ini", "");
      fs::remove(plugins + "/disk.ini");
    }
    // Written before the flag falls, so a client that sees changing as false must find last.ini in
    // its next list.
    Write(plugins + "/last.ini", "");
    changing = false;
  });
  std::vector<std::thread> clients;
  std::atomic<int> wrong{0};
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&] {
      LoopbackClient own(service->MuninPort());
      own.ReceiveUntil("\r\n");
      const auto list = [&] {
        own.Send("list\n");
        std::istringstream reply(own.ReceiveUntil("\n"));
        std::vector<std::string> names;
        for (std::string name; reply >> name;) names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
      };
      const std::vector<std::string> before{"cpu", "memory"}, between{"cpu", "disk", "memory"},
          after{"cpu", "last", "memory"};
      while (changing) {
        const std::vector<std::string> names = list();
        // last.ini may already be there while the flag is still set, so the final state counts as
        // right here too. disk.ini is gone before last.ini is written, so no answer may hold both.
        wrong += names != before && names != between && names != after;
      }
      wrong += list() != after;
    });
  }
  changer.join();
  for (std::thread& each : clients) each.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(InotifyDescriptors(), 1);
}

TEST_F(MuninKeptList, ASettingsReloadListsTheFolderOfTheNewPath) {
  fs::create_directories(base / "munin-2/plugins");
  Write(base / "munin-2/plugins/load.ini", "");
  Start();
  ASSERT_EQ(List(), "cpu memory");
  fake.registry.SetString(kSettingsKey, "Path", base / "munin-2");
  service->ServiceParamChange();
  // The reload need not be done when the call returns, so the list is asked again until the new
  // folder shows or five seconds pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string names = List();
  while (names != "load" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    names = List();
  }
  EXPECT_EQ(names, "load");
  EXPECT_LE(InotifyDescriptors(), 1);
}

TEST_F(MuninKeptList, AWatchTheSystemRefusesIsReportedOnceAndEveryListReadsTheFolder) {
  files.refuseWatch = true;
  Start();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(List(), "cpu memory");
  // Without a watch nothing is kept and no second reading follows, so three lists cost three
  // listings.
  EXPECT_EQ(files.listings, 3);
  int warnings = 0;
  for (const std::string& text : fake.eventSource.Texts()) {
    warnings +=
        text.find("cannot be watched for changes (No space left on device)") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1);
}

}  // namespace
}  // namespace brindvel
