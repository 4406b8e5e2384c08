/*
 * Runs the Linux file lookup and clock against the real file system and C library. The fixture
 * fills a fresh temporary directory, and the file tests then ask for one entry by plain name or
 * wildcard and check its name, kind, time or error. The clock test needs no fixture: it works out
 * the expected local time with the C library and compares field by field.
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
    // The names leave one match at most for each pattern in the table below, so the unspecified
    // order of a directory scan cannot change a result: "a.log.?" fits a.log.1 but not a.log.
    for (const char* name : {"a.log", "b.log", "c.txt", ".hidden.log", "a.log.1"}) {
      std::ofstream(directory / name) << name;
    }
    std::filesystem::create_directory(directory / "dir.log");
  }

  testing::TempDirectory directory;
  LinuxFiles files;
};

TEST_F(LinuxFilesTest, WildcardsFindFilesAndDirectoriesButNotDotEntries) {
  const struct {
    const char* pattern;
    const char* found;  // null: nothing is found
  } cases[] = {
      {"?.txt", "c.txt"},     {"*.txt", "c.txt"},     {"dir.*", "dir.log"},
      {"a.log.?", "a.log.1"}, {".h*", ".hidden.log"}, {"*.none", nullptr},
      {"missing/*", nullptr}, {"..*", nullptr},       {".", "."},
  };
  for (const auto& test : cases) {
    const auto found = files.FindFirstEntry(directory / test.pattern);
    // Null becomes "" on both sides, so a row expecting nothing passes only if no name came back.
    EXPECT_EQ(found ? found->name : "", test.found ? test.found : "") << test.pattern;
  }
  // A wildcard never matches the directory's own entries "." and "..".
  for (const char* pattern : {".*", "*"}) {
    // Several entries match "*", and whichever comes first is accepted, so only the two forbidden
    // names are ruled out.
    const auto found = files.FindFirstEntry(directory / pattern);
    ASSERT_TRUE(found) << pattern;
    EXPECT_NE(found->name, ".") << pattern;
    EXPECT_NE(found->name, "..") << pattern;
  }
}

TEST_F(LinuxFilesTest, AnEntryCarriesItsModificationTimeAsAFileTime) {
  // 2021-03-04 05:06:07.5 UTC
  const timespec times[2] = {{1614834367, 500000000}, {1614834367, 500000000}};
  // The array holds access time, then modification time. Both are set alike, and the half second
  // shows that fractions survive.
  ASSERT_EQ(utimensat(AT_FDCWD, (directory / "c.txt").c_str(), times, 0), 0);
  const auto found = files.FindFirstEntry(directory / "c.txt");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "c.txt");
  EXPECT_FALSE(found->isDirectory);
  // A file time counts 100 ns ticks from 1601, so the Unix seconds are moved by 11644473600,
  // multiplied by ten million, and the half second adds 5000000 ticks.
  EXPECT_EQ(found->lastWriteTime, (1614834367ull + 11644473600ull) * 10000000ull + 5000000ull);

  const auto folder = files.FindFirstEntry(directory / "dir.log");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->isDirectory);

  EXPECT_FALSE(files.FindFirstEntry(directory / "missing.txt"));
  // Read straight after the failed lookup, before another call can replace the error.
  EXPECT_EQ(files.LastErrorText(), "No such file or directory");
  // The trailing slash leaves an empty last name, which matches no entry.
  EXPECT_FALSE(files.FindFirstEntry(directory.Path() + "/"));
}

TEST_F(LinuxFilesTest, KnowsItsOwnExecutable) {
  EXPECT_EQ(files.ExecutablePath(), std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(LinuxClock, FileTimesTakeTheOffsetInForceNow) {
  LinuxClock clock;
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // Noon UTC on 2021-01-15, shifted by today's offset whatever the offset was then.
  const FileTime noon = (1610712000ull + 11644473600ull) * 10000000ull + 1230000ull;
  // Adding the offset first lets gmtime_r yield local wall time: with tm_gmtoff 3600, noon becomes
  // 13:00. The minute is compared too, since an offset may include a half hour.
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
  // The 1230000 ticks added to noon are 123 ms.
  EXPECT_EQ(converted.milliseconds, 123);

  const LocalDateTime today = clock.LocalNow();
  EXPECT_EQ(today.year, local.tm_year + 1900);
  EXPECT_GE(today.milliseconds, 0);
  EXPECT_LT(today.milliseconds, 1000);
}

}  // namespace
}  // namespace brindvel
