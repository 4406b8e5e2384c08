/*
 * Checks request 4, the space figures of a drive, and request 9, the age of a file in minutes and
 * its last write in seconds since 1970. The fixture sets up three drives and stops the clock at
 * noon on 16 December 2026 before the service starts, so every expected age counts back from that
 * noon unless a test moves the clock.
 */
#include <gtest/gtest.h>

#include "ServiceFixture.h"

namespace brindvel::testing {
namespace {

using fakes::MakeFileTime;

constexpr FileTime kHalfSecond = 5000000;               // 100-ns ticks
// Midnight at the start of that day; the tests add hours and seconds to it.
constexpr std::int64_t kDecember16Of2026 = 1797379200;  // seconds since 1970

class DriveSpaceAndFileAge : public ServiceFixture {
 protected:
  void SetUp() override {
    // A has figures of its own but is removable, so a reply of -1&-1 shows that they are withheld
    // and not merely absent, as they are for Q.
    fake.volumes.drives['A'] = {drive::kRemovable, "", 1, 2};
    fake.volumes.drives['C'] = {drive::kFixed, "system", 100, 200};
    fake.volumes.drives['E'] = {drive::kRemovable, "", 0, 0, true};
    fake.clock.now = {2026, 12, 16, 12, 0, 0, 0};
    Start();
    fake.eventSource.Clear();
  }
};

// Case and everything behind the first character are ignored, so "cxyz" reads C. An empty field, a
// digit, a removable drive and a missing one all answer -1&-1 without an event.
TEST_F(DriveSpaceAndFileAge, RequestFourReadsTheDriveLetterFromTheFirstCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"pw&4&C", "100&200"},    {"pw&4&c", "100&200"}, {"pw&4&C:", "100&200"},
      {"pw&4&cxyz", "100&200"}, {"pw&4&A", "-1&-1"},   {"pw&4&1", "-1&-1"},
      {"pw&4&", "-1&-1"},       {"pw&4&E:", "-1&-1"},  {"pw&4&Q", "-1&-1"},
  };
  for (const auto& [request, reply] : cases) EXPECT_EQ(Ask(request), reply) << request;
  EXPECT_TRUE(fake.eventSource.Texts().empty());
}

TEST_F(DriveSpaceAndFileAge, AgeIsWholeMinutesTruncatedTowardZero) {
  fake.files.AddFile("/logs/59s.log", "", MakeFileTime(2026, 12, 16, 11, 59, 1));
  fake.files.AddFile("/logs/61s.log", "", MakeFileTime(2026, 12, 16, 11, 58, 59));
  // 90 seconds ahead is -1.5 minutes, which truncates to -1 where rounding down would give -2.
  fake.files.AddFile("/logs/future.log", "", MakeFileTime(2026, 12, 16, 12, 1, 30));
  fake.files.AddDirectory("/logs/old", MakeFileTime(2026, 12, 15, 12, 0, 0));
  const std::int64_t noon = kDecember16Of2026 + 12 * 3600;
  EXPECT_EQ(Ask("pw&9&/logs/59s.log"), "0&" + std::to_string(noon - 59));
  EXPECT_EQ(Ask("pw&9&/logs/61s.log"), "1&" + std::to_string(noon - 61));
  EXPECT_EQ(Ask("pw&9&/logs/future.log"), "-1&" + std::to_string(noon + 90));
  EXPECT_EQ(Ask("pw&9&/logs/old"), "1440&" + std::to_string(noon - 86400));
}

// The file was written in June, yet its seconds are shifted by the offset in force when the
// request is made, so the same file answers 3600 seconds more in summer than in winter.
TEST_F(DriveSpaceAndFileAge, EpochCarriesTheOffsetInForceNow) {
  const FileTime lastWrite = MakeFileTime(2026, 6, 1, 10, 0, 0);
  fake.files.AddFile("/data/report.csv", "", lastWrite);
  // File times count 100-ns ticks from 1601; the subtraction moves the start to 1970 and the
  // division turns ticks into seconds.
  const std::int64_t utcEpoch = (lastWrite - 116444736000000000ULL) / 10000000;

  fake.clock.offsetMinutes = 60;  // winter
  // The clock holds local time and moves along with the offset. Both requests therefore come at
  // 12:00 UTC, and the age stays the same.
  fake.clock.now = {2026, 12, 16, 13, 0, 0, 0};
  const std::string winter = Ask("pw&9&/data/report.csv");
  fake.clock.offsetMinutes = 120;  // summer
  fake.clock.now = {2026, 12, 16, 14, 0, 0, 0};
  const std::string summer = Ask("pw&9&/data/report.csv");

  const std::string age =
      std::to_string((MakeFileTime(2026, 12, 16, 12, 0, 0) - lastWrite) / 600000000);
  EXPECT_EQ(winter, age + "&" + std::to_string(utcEpoch + 3600));
  EXPECT_EQ(summer, age + "&" + std::to_string(utcEpoch + 7200));
}

// 1.5 and 2.5 seconds both become 2, while one millisecond (10000 ticks) more than 2.5 gives 3.
// The age, just under 720 minutes, truncates to 719.
TEST_F(DriveSpaceAndFileAge, EpochRoundsHalfSecondsToTheEvenSecond) {
  fake.files.AddFile("/t/odd", "", MakeFileTime(2026, 12, 16, 0, 0, 1) + kHalfSecond);
  fake.files.AddFile("/t/even", "", MakeFileTime(2026, 12, 16, 0, 0, 2) + kHalfSecond);
  fake.files.AddFile("/t/over", "", MakeFileTime(2026, 12, 16, 0, 0, 2) + kHalfSecond + 10000);
  EXPECT_EQ(Ask("pw&9&/t/odd"), "719&" + std::to_string(kDecember16Of2026 + 2));
  EXPECT_EQ(Ask("pw&9&/t/even"), "719&" + std::to_string(kDecember16Of2026 + 2));
  EXPECT_EQ(Ask("pw&9&/t/over"), "719&" + std::to_string(kDecember16Of2026 + 3));
}

// The file added first is returned first, so b.log answers with 120 minutes although a.log is
// newer and sorts before it.
TEST_F(DriveSpaceAndFileAge, WildcardTakesTheFirstEntryTheSearchReturns) {
  fake.files.AddFile("/logs/b.log", "", MakeFileTime(2026, 12, 16, 10, 0, 0));
  fake.files.AddFile("/logs/a.log", "", MakeFileTime(2026, 12, 16, 11, 0, 0));
  EXPECT_EQ(Ask("pw&9&/logs/*.log"), "120&" + std::to_string(kDecember16Of2026 + 10 * 3600));
  EXPECT_EQ(Ask("pw&9&/logs/?.txt"), "ERROR: file not found");
}

TEST_F(DriveSpaceAndFileAge, MissingFileIsToldWithoutAnEvent) {
  EXPECT_EQ(Ask("pw&9&/nowhere/file.log"), "ERROR: file not found");
  EXPECT_EQ(Ask("pw&9&"), "ERROR: file not found");
  EXPECT_TRUE(fake.eventSource.Texts().empty());
}

TEST_F(DriveSpaceAndFileAge, FileThatVanishesBetweenTheSearchesIsAnInternalError) {
  fake.files.AddFile("/logs/app.log", "", MakeFileTime(2026, 12, 16, 10, 0, 0));
  // The first search still finds the file and the next one does not. Unlike a file missing from
  // the outset, this writes an error event with the system's text, and the reply repeats the
  // request behind "pw&".
  fake.files.vanishAfterSearches = 1;
  EXPECT_EQ(Ask("pw&9&/logs/app.log"),
            "ERROR: Malformed request or internal error. Check EventLog:9&/logs/app.log");
  const auto events = fake.eventSource.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, eventtype::kError);
  EXPECT_EQ(events[0].text, fake.files.lastErrorText);
}

}  // namespace
}  // namespace brindvel::testing
