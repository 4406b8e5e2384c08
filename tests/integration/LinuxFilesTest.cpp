/*
 * Checks file lookup, whole-file reading and time conversion against a temporary directory filled
 * anew for each test, and against the C library's own time functions. Lookups take a path whose
 * last part may hold wildcards and give names without the directory. Modification times come back
 * as file times, 100-nanosecond steps since 1601, which the clock then turns into local dates.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "TempDirectory.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxFiles.h"

namespace brindvel {
namespace {

class LinuxFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file holds its own name as its text, which the reading test uses. With the directory
    // below there are six entries.
    for (const char* name : {"a.log", "b.log", "c.txt", ".hidden.log", "a.log.1"}) {
      std::ofstream(directory / name) << name;
    }
    std::filesystem::create_directory(directory / "dir.log");
  }

  testing::TempDirectory directory;
  LinuxFiles files;
};

TEST_F(LinuxFilesTest, WildcardsFindFilesAndDirectoriesButNotDotEntries) {
  auto logs = files.FindEntries(directory / "*.log");
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(logs.begin(), logs.end());
  // The pattern must fit the whole name, so "a.log.1" is left out. Unlike in a shell, the star
  // also matches a leading dot, and directories count as entries.
  EXPECT_EQ(logs, (std::vector<std::string>{".hidden.log", "a.log", "b.log", "dir.log"}));
  auto all = files.FindEntries(directory / "*");
  EXPECT_EQ(all.size(), 6u);
  EXPECT_EQ(std::count(all.begin(), all.end(), "."), 0);
  EXPECT_EQ(files.FindEntries(directory / "?.txt"), std::vector<std::string>{"c.txt"});
  EXPECT_TRUE(files.FindEntries(directory / "*.none").empty());
  // A missing directory gives an empty list, just like a pattern that matches nothing.
  EXPECT_TRUE(files.FindEntries(directory / "missing/*").empty());

  // The first entry is the first that the directory listing gives.
  const auto first = files.FindFirstEntry(directory / "*.log");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, files.FindEntries(directory / "*.log").front());
}

TEST_F(LinuxFilesTest, AnEntryCarriesItsModificationTimeAsAFileTime) {
  // 2021-03-04 05:06:07.5 UTC
  const timespec times[2] = {{1614834367, 500000000}, {1614834367, 500000000}};
  // The first time is the access time and the second the modification time; both are set alike.
  ASSERT_EQ(utimensat(AT_FDCWD, (directory / "c.txt").c_str(), times, 0), 0);
  const auto found = files.FindFirstEntry(directory / "c.txt");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "c.txt");
  EXPECT_FALSE(found->isDirectory);
  // 11644473600 is the number of seconds from 1601 to 1970. The half second adds 5000000 steps of
  // 100 ns, so a conversion that dropped fractions would fail here.
  EXPECT_EQ(found->lastWriteTime, (1614834367ull + 11644473600ull) * 10000000ull + 5000000ull);

  const auto folder = files.FindFirstEntry(directory / "dir.log");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->isDirectory);

  EXPECT_FALSE(files.FindFirstEntry(directory / "missing.txt"));
  // Must directly follow the failed lookup, since the text tells of the latest error.
  EXPECT_EQ(files.LastErrorText(), "No such file or directory");
  // Nothing follows the slash, so there is no name to look for, although the directory itself
  // exists.
  EXPECT_FALSE(files.FindFirstEntry(directory.Path() + "/"));
}

TEST_F(LinuxFilesTest, ReadsWholeFilesAndTellsFilesFromDirectories) {
  EXPECT_TRUE(files.FileExists(directory / "a.log"));
  EXPECT_FALSE(files.FileExists(directory / "dir.log"));
  EXPECT_FALSE(files.FileExists(directory / "missing"));
  EXPECT_EQ(files.ReadWholeFile(directory / "b.log"), "b.log");
  try {
    files.ReadWholeFile(directory / "missing");
    FAIL() << "a missing file was read";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "No such file or directory");
  }
  EXPECT_EQ(files.ExecutablePath(), std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(LinuxClock, FileTimesTakeTheOffsetInForceNow) {
  LinuxClock clock;
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // Noon UTC on 2021-01-15, shifted by today's offset whatever the offset was then.
  const FileTime noon = (1610712000ull + 11644473600ull) * 10000000ull + 1230000ull;
  // The offset is added first and the sum is then split as UTC, so no time zone rule for January
  // can interfere. With an offset of 7200 seconds, noon becomes 14:00.
  const time_t shifted = 1610712000 + local.tm_gmtoff;
  tm expected{};
  gmtime_r(&shifted, &expected);
  const LocalDateTime converted = clock.FileTimeToLocal(noon);
  EXPECT_EQ(converted.year, expected.tm_year + 1900);
  EXPECT_EQ(converted.month, expected.tm_mon + 1);
  EXPECT_EQ(converted.day, expected.tm_mday);
  EXPECT_EQ(converted.hour, expected.tm_hour);
  EXPECT_EQ(converted.minute, expected.tm_min);
  EXPECT_EQ(converted.second, 0);
  // The 1230000 extra steps of 100 ns are 123 ms, which must survive the conversion.
  EXPECT_EQ(converted.milliseconds, 123);

  const LocalDateTime today = clock.LocalNow();
  EXPECT_EQ(today.year, local.tm_year + 1900);
  EXPECT_GE(today.milliseconds, 0);
  EXPECT_LT(today.milliseconds, 1000);
}

}  // namespace
}  // namespace brindvel
