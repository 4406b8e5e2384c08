/*
 * Checks the whole metrics page built by one scrape, from the agent's readings, its own process,
 * the drives and the counters named in plug-in files. The fixture joins a fake platform, a fake
 * source of readings, the counters and the telemetry, and a test sets up the fakes, scrapes and
 * looks for lines in the page. The counters outlive a single scrape and hold the open query, so
 * the order of scrapes within a test matters for rates. Fake collects, open queries and sleeps are
 * counted to show what a scrape costs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "FakePlatform.h"
#include "lib/SettingNames.h"
#include "metrics/MetricsScrape.h"

namespace brindvel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class FakeMetricsSource : public MetricsSource {
 public:
  AgentReadings ReadAgentValues() override { return readings; }
  std::string MuninBasePath() override { return "/munin"; }
  std::uint32_t MaxPluginFileBytes() override { return kDefaultMaxPluginFileBytes; }

  // Public so that a test can set the readings before it scrapes.
  AgentReadings readings;
};

class MetricsScrape : public ::testing::Test {
 protected:
  std::string Scrape() { return ScrapeMetrics(source, fake.platform, counters, telemetry); }

  // Must be declared before the counters: members are built in this order, and the counters are
  // given its platform on construction.
  fakes::FakePlatform fake;
  FakeMetricsSource source;
  ScrapeCounters counters{fake.platform};
  Telemetry telemetry;
};

TEST_F(MetricsScrape, AgentValuesInBaseUnits) {
  // The four loads are in hundredths and the page shows ratios, so 7 becomes 0.07 and 100 becomes
  // 1. Memory and uptime are passed through in bytes and seconds.
  source.readings = AgentReadings{"1.0.0.0", 86400, 8589934592, 4294967296, {7, 12, 100, 0}};
  const std::string page = Scrape();
  for (const char* line :
       {"# TYPE brindvel_build_info gauge\nbrindvel_build_info{version=\"1.0.0.0\"} 1\n",
        "# TYPE brindvel_system_uptime_seconds gauge\nbrindvel_system_uptime_seconds 86400\n",
        "brindvel_memory_commit_limit_bytes 8589934592\n",
        "brindvel_memory_committed_bytes 4294967296\n",
        "brindvel_cpu_load_ratio{minutes=\"1\"} 0.07\n"
        "brindvel_cpu_load_ratio{minutes=\"5\"} 0.12\n"
        "brindvel_cpu_load_ratio{minutes=\"15\"} 1\n"
        "brindvel_cpu_load_ratio{minutes=\"60\"} 0\n",
        "# TYPE brindvel_scrape_duration_seconds gauge\nbrindvel_scrape_duration_seconds ",
        "brindvel_requests_total{protocol=\"numbered\",request=\"1\"} 0\n"}) {
    // The duration differs from run to run, so its expected text stops before the value.
    EXPECT_THAT(page, HasSubstr(line));
  }
}

TEST_F(MetricsScrape, TheAgentsOwnProcessUnderTheUsualNames) {
  // Without a usage reading the entire group is missing, rather than present with zeros.
  EXPECT_THAT(Scrape(), Not(HasSubstr("process_")));
  fake.ownProcess.usage =
      ProcessUsage{12.5, 8123456, 312345678, 1700000123.5, 21, std::nullopt, 19};
  const std::string withoutLimit = Scrape();
  for (const char* family :
       {"# TYPE process_cpu_seconds_total counter\nprocess_cpu_seconds_total 12.5\n",
        "# TYPE process_resident_memory_bytes gauge\nprocess_resident_memory_bytes 8123456\n",
        "# TYPE process_virtual_memory_bytes gauge\nprocess_virtual_memory_bytes 312345678\n",
        "# TYPE process_start_time_seconds gauge\nprocess_start_time_seconds 1700000123.5\n",
        "# TYPE process_open_fds gauge\nprocess_open_fds 21\n",
        "# TYPE process_threads gauge\nprocess_threads 19\n"}) {
    EXPECT_THAT(withoutLimit, HasSubstr(family));
  }
  // Windows sets no handle limit: the family is left out, not written as 0.
  EXPECT_THAT(withoutLimit, Not(HasSubstr("process_max_fds")));
  // With a limit set, the family left out above appears.
  fake.ownProcess.usage->maxHandles = 65536;
  EXPECT_THAT(Scrape(), HasSubstr("# TYPE process_max_fds gauge\nprocess_max_fds 65536\n"));
}

TEST_F(MetricsScrape, DrivesOfTheDiskGraph) {
  fake.volumes.drives['C'] = {drive::kFixed, "System", 25, 100, false};
  fake.volumes.drives['D'] = {drive::kCdrom, "", 0, 100, false};
  // The sizes are 2^62 and 2^63 - 1. The second one shows that drive sizes are written as
  // integers, since a double would round it up to 2^63.
  fake.volumes.drives['R'] = {drive::kRamdisk, "", 4611686018427387904, 9223372036854775807, false};
  fake.volumes.drives['S'] = {drive::kFixed, "", 0, 0, true};
  // The expected text runs without a gap from C to R and on to the next family, so it also proves
  // that the CD-ROM drive D and the drive S, with a size of 0, have no free-bytes line.
  EXPECT_THAT(Scrape(), HasSubstr("# TYPE brindvel_drive_free_bytes gauge\n"
                                  "brindvel_drive_free_bytes{drive=\"C:\"} 25\n"
                                  "brindvel_drive_free_bytes{drive=\"R:\"} 4611686018427387904\n"
                                  "# HELP brindvel_drive_size_bytes "));
  EXPECT_THAT(Scrape(), HasSubstr("# TYPE brindvel_drive_size_bytes gauge\n"
                                  "brindvel_drive_size_bytes{drive=\"C:\"} 100\n"
                                  "brindvel_drive_size_bytes{drive=\"R:\"} 9223372036854775807\n"));
}

TEST_F(MetricsScrape, EveryPluginFieldInOneQueryCollectedOnce) {
  // Two of the four fields can give a value: "gone" names a counter that is not set up below, and
  // "stale" gets a reading with an invalid status.
  fake.files.AddFile("/munin/plugins/memory.ini",
                     "[PerfData]\nfree=\\Memory\\Available Bytes\nlimit=\\Memory\\Commit Limit\n"
                     "gone=\\Memory\\Gone\nstale=\\Memory\\Stale\n");
  // The same name in an ANSI code page and in UTF-8: two files, two series.
  fake.files.AddFile("/munin/plugins/caf\xe9 \"x\".ini", "[PerfData]\nload=\\Processor\\Load\n");
  fake.files.AddFile("/munin/plugins/caf\xc3\xa9 \"x\".ini",
                     "[PerfData]\nload=\\Processor\\Load\n");
  fake.files.AddFile("/munin/plugins/empty.ini", "[Other]\na=\\A\\B\n");
  fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(2048)});
  fake.counters.SetCounter("\\\\WS01\\Memory\\Commit Limit", {fakes::Reading(12.5)});
  fake.counters.SetCounter("\\\\WS01\\Memory\\Stale",
                           {fakes::Reading(1, pdh::kCStatusInvalidData)});
  fake.counters.SetCounter("\\\\WS01\\Processor\\Load", {fakes::Reading(0.5)});

  const std::string page = Scrape();
  // One collect serves the fields of all plug-in files. A collect for each file would raise the
  // count, and waiting for a second sample would show up as a sleep.
  EXPECT_EQ(fake.counters.Collects(), 1);
  EXPECT_TRUE(fake.clock.Sleeps().empty());
  EXPECT_THAT(page,
              HasSubstr("brindvel_munin_field_value{plugin=\"memory\",field=\"free\"} 2048\n"
                        "brindvel_munin_field_value{plugin=\"memory\",field=\"limit\"} 12.5\n"));
  // The backslash is doubled by the label escaping, after the byte E9 has been spelt out as \xe9.
  // The quotes in both names are escaped in the same way.
  EXPECT_THAT(page, HasSubstr("{plugin=\"caf\\\\xe9 \\\"x\\\"\",field=\"load\"} 0.5\n"));
  EXPECT_THAT(page, HasSubstr("{plugin=\"caf\xc3\xa9 \\\"x\\\"\",field=\"load\"} 0.5\n"));
  // Fields without a valid value are left out, and no event is written for them.
  EXPECT_THAT(page, Not(HasSubstr("field=\"gone\"")));
  EXPECT_THAT(page, Not(HasSubstr("field=\"stale\"")));
  EXPECT_TRUE(fake.eventSource.Events().empty());
}

// The query stays open from scrape to scrape: a rate covers the time since the scrape before, the
// first scrape of a query has none, and no scrape sleeps.
TEST_F(MetricsScrape, RatesCoverTheTimeSinceTheScrapeBefore) {
  const std::string plugin = "/munin/plugins/disk.ini";
  fake.files.AddFile(plugin, "[PerfData]\nreads=\\Disk\\Reads\nfree=\\Disk\\Free\n");
  // A rate needs two collects. The first takes 100 and gives nothing, the second gives 130 - 100 =
  // 30 and the third 190 - 130 = 60.
  fake.counters.SetRateCounter("\\\\WS01\\Disk\\Reads", {100, 130, 190, 200});
  fake.counters.SetCounter("\\\\WS01\\Disk\\Free", {fakes::Reading(7)});
  const std::string reads = "{plugin=\"disk\",field=\"reads\"} ";

  const std::string first = Scrape();
  // Just the rate is missing from a first scrape: a plain value such as "free" is there at once.
  EXPECT_THAT(first, Not(HasSubstr(reads)));
  EXPECT_THAT(first, HasSubstr("{plugin=\"disk\",field=\"free\"} 7\n"));
  EXPECT_THAT(Scrape(), HasSubstr(reads + "30\n"));
  EXPECT_THAT(Scrape(), HasSubstr(reads + "60\n"));
  // Three scrapes made three collects on one query, so none of them took an extra sample to get a
  // rate.
  EXPECT_EQ(fake.counters.Collects(), 3);
  EXPECT_EQ(fake.counters.OpenQueries(), 1);
  EXPECT_TRUE(fake.clock.Sleeps().empty());

  // A changed plug-in file starts a new query, whose first scrape has no rate again.
  fake.files.AddFile(plugin, "[PerfData]\nreads=\\Disk\\Reads\n");
  EXPECT_THAT(Scrape(), Not(HasSubstr(reads)));
  // Still one open query, so the old one was closed when the new one was opened and no handle is
  // left behind.
  EXPECT_EQ(fake.counters.OpenQueries(), 1);
  // The fake's series starts over with the new query, so 30 is again 130 - 100. A rate carried
  // over from the old query would give another number.
  EXPECT_THAT(Scrape(), HasSubstr(reads + "30\n"));

  // A failed collect closes the query, and the next scrape starts over.
  fake.counters.collectStatus = pdh::kNoData;
  EXPECT_THAT(Scrape(), Not(HasSubstr(reads)));
  EXPECT_EQ(fake.counters.OpenQueries(), 0);
  fake.counters.collectStatus = pdh::kSuccess;
  // The collect works again, but it is the first of a new query and has nothing to be compared
  // with.
  EXPECT_THAT(Scrape(), Not(HasSubstr(reads)));
  EXPECT_THAT(Scrape(), HasSubstr(reads + "30\n"));

  // So do a stop and a plug-in folder left empty.
  counters.Close();
  // The counters can be used again after Close(): the next scrape opens a query, without a rate at
  // first.
  EXPECT_EQ(fake.counters.OpenQueries(), 0);
  EXPECT_THAT(Scrape(), Not(HasSubstr(reads)));
  // The scrape just above has opened a query again, so the count of 0 below comes from the empty
  // folder and not from the earlier Close().
  fake.files.Remove(plugin);
  Scrape();
  EXPECT_EQ(fake.counters.OpenQueries(), 0);
  EXPECT_TRUE(fake.clock.Sleeps().empty());
}

TEST_F(MetricsScrape, NoPluginsNoQuery) {
  const std::string page = Scrape();
  EXPECT_EQ(fake.counters.Collects(), 0);
  EXPECT_TRUE(fake.clock.Sleeps().empty());
  // The family keeps its TYPE line even without samples, and the next family follows directly.
  EXPECT_THAT(page, HasSubstr("# TYPE brindvel_munin_field_value gauge\n# HELP"));
}

}  // namespace
}  // namespace brindvel
