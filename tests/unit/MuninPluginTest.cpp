/*
 * Checks how a plug-in definition file becomes Munin value lines, together with the helpers around
 * that: number text, the key list passed through a fixed buffer, the cap on counters of one
 * scrape, and the reply made from a graph config file. The plug-in tests fill the fake files and
 * counters, call Fetch, and then look at the text as well as at the traces left in the fakes:
 * events, sleeps, collections and open queries. The other tests call their function directly and
 * need no platform.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "PluginFetch.h"
#include "eventlog/ClientEvents.h"
#include "lib/SettingNames.h"
#include "munin/GraphConfig.h"
#include "munin/MuninPerfData.h"
#include "plugins/PluginDefinition.h"

namespace brindvel {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

class MuninPlugin : public ::testing::Test {
 protected:
  // Reads the plug-in without a service or a Munin session, so the events hold only what reading
  // the counters logs, with no command lines among them.
  std::string Fetch(const std::string& name) {
    return fakes::FetchPluginValues(fake.platform, "/munin", name, kDefaultMaxPluginFileBytes);
  }

  // GoogleTest builds a new fixture object for each test, so the events, sleeps and collection
  // counts start empty.
  fakes::FakePlatform fake;
};

TEST_F(MuninPlugin, ValuesKeepTwoDecimalsUnlessWhole) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{12.5, "12.50"}, {100.0, "100"},   {0.004, "0"},  {1024, "1024"},
               {0.07, "0.07"},  {-3.25, "-3.25"}, {-0.004, "0"}, {2.999, "3"}};
  // The value is rounded first and only then checked for being whole: 2.999 becomes 3.00 and
  // prints as 3, 12.5 keeps both decimals as 12.50. A small negative value that rounds to zero
  // loses its sign, so -0.004 prints as 0.
  for (const auto& c : cases) EXPECT_EQ(MuninValueText(c.value, 2), c.text) << c.value;
}

TEST_F(MuninPlugin, EachKeyGivesOneLineInFileOrderFromOneQueryCollectedTwice) {
  // The section name matches in any case, keys of other sections are passed over, and blanks
  // around a key and its value are dropped.
  fake.files.AddFile("/munin/plugins/mem.ini",
                     "; memory\r\n[Other]\r\nx=\\Memory\\Other\r\n[perfdata]\r\n"
                     "  free = \\Memory\\Available Bytes \r\nlimit=\\Memory\\Commit Limit\r\n");
  fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(2048)});
  fake.counters.SetCounter("\\\\WS01\\Memory\\Commit Limit", {fakes::Reading(12.5)});
  EXPECT_EQ(Fetch("mem"), "free.value 2048\nlimit.value 12.50\n");
  // However many counters, the fetch waits once.
  EXPECT_EQ(fake.counters.Collects(), 2);
  // The query has to be closed again, or each fetch would leave one open.
  EXPECT_EQ(fake.counters.OpenQueries(), 0);
  EXPECT_THAT(fake.clock.Sleeps(), ElementsAre(200));
  EXPECT_TRUE(fake.eventSource.Texts().empty());
}

TEST_F(MuninPlugin, CountersWithoutValueReadZeroAndSayWhy) {
  // Three ways to have no value: an empty path, a counter whose data is invalid, and a path that
  // cannot be added. Each key still gets its line, with 0.
  fake.files.AddFile("/munin/plugins/bad.ini",
                     "[PerfData]\nempty=\ninvalid=\\Disk\\Gone\nwrong=\\No\\Such\n");
  // The reading carries a 7 beside its bad status, so a 0 in the reply shows that the status is
  // looked at before the number. The 3221228474 in the event is 0xC0000BBA, the PDH status for
  // invalid data.
  fake.counters.SetCounter("\\\\WS01\\Disk\\Gone", {fakes::Reading(7, pdh::kCStatusInvalidData)});
  EXPECT_EQ(Fetch("bad"), "empty.value 0\ninvalid.value 0\nwrong.value 0\n");
  // In the order of the counters, though the additions all come before the one read.
  EXPECT_THAT(
      fake.eventSource.Texts(),
      ElementsAre("Counter invalid: ", "Counter invalid Result Status (3221228474): \\Disk\\Gone",
                  "Counter invalid: \\No\\Such"));
  EXPECT_THAT(fake.eventSource.Events(),
              Each(::testing::Field(&fakes::RecordedEvent::type, eventtype::kError)));
}

TEST_F(MuninPlugin, CountersWithoutValueLeaveTheOthersTheirValues) {
  // Good and bad counters alternate, so a result matched to the wrong key would show up as a
  // shifted value.
  fake.files.AddFile("/munin/plugins/mix.ini",
                     "[PerfData]\nwrong=\\No\\Such\nfree=\\Memory\\Available Bytes\n"
                     "stale=\\Disk\\Gone\nlimit=\\Memory\\Commit Limit\n");
  fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(2048)});
  fake.counters.SetCounter("\\\\WS01\\Disk\\Gone", {fakes::Reading(7, pdh::kCStatusInvalidData)});
  fake.counters.SetCounter("\\\\WS01\\Memory\\Commit Limit", {fakes::Reading(12.5)});
  EXPECT_EQ(Fetch("mix"), "wrong.value 0\nfree.value 2048\nstale.value 0\nlimit.value 12.50\n");
  EXPECT_THAT(fake.eventSource.Texts(),
              ElementsAre("Counter invalid: \\No\\Such",
                          "Counter invalid Result Status (3221228474): \\Disk\\Gone"));
  EXPECT_THAT(fake.clock.Sleeps(), ElementsAre(200));
}

TEST_F(MuninPlugin, NoCounterAddedNoWait) {
  fake.files.AddFile("/munin/plugins/bad.ini", "[PerfData]\nwrong=\\No\\Such\nempty=\n");
  EXPECT_EQ(Fetch("bad"), "wrong.value 0\nempty.value 0\n");
  // With no counter in the query there is nothing to sample, so both the collections and the pause
  // are left out, while the query is still closed.
  EXPECT_EQ(fake.counters.Collects(), 0);
  EXPECT_TRUE(fake.clock.Sleeps().empty());
  EXPECT_EQ(fake.counters.OpenQueries(), 0);
}

TEST_F(MuninPlugin, ReadThatFailsReadsZeroAndSaysWhy) {
  fake.files.AddFile("/munin/plugins/mem.ini", "[PerfData]\nfree=\\Memory\\Available Bytes\n");
  fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(5)});
  // The counter exists and has a good reading, but turning it into a number fails with another
  // status. The event still gives the number for invalid data, not the status returned by the
  // failed call.
  fake.counters.formatStatus = pdh::kInvalidHandle;
  EXPECT_EQ(Fetch("mem"), "free.value 0\n");
  EXPECT_THAT(fake.eventSource.Texts(),
              ElementsAre("Counter invalid Result Status (3221228474): \\Memory\\Available Bytes"));
}

TEST_F(MuninPlugin, QueryThatCannotOpenReadsZero) {
  fake.files.AddFile("/munin/plugins/mem.ini", "[PerfData]\nfree=\\Memory\\Available Bytes\n");
  fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(5)});
  // Without a query no counter can be added, so the event is the same as for an unknown path, even
  // though this counter exists.
  fake.counters.openStatus = pdh::kInvalidArgument;
  EXPECT_EQ(Fetch("mem"), "free.value 0\n");
  EXPECT_THAT(fake.eventSource.Texts(), ElementsAre("Counter invalid: \\Memory\\Available Bytes"));
}

TEST_F(MuninPlugin, FileWithoutKeysOrGoneAppendsNothing) {
  fake.files.AddFile("/munin/plugins/cpu.ini", "; values come from the built-in graph\n");
  fake.files.AddFile("/munin/plugins/other.ini", "[Other]\na=\\A\\B\n");
  EXPECT_EQ(Fetch("cpu"), "");
  EXPECT_EQ(Fetch("other"), "");
  EXPECT_TRUE(fake.eventSource.Texts().empty());
  // The session names a missing file; the plug-in only reads what it is given.
  EXPECT_EQ(Fetch("gone"), "");
  EXPECT_TRUE(fake.eventSource.Texts().empty());
}

TEST_F(MuninPlugin, LongValuesAreCutAt2047Bytes) {
  const std::string path = "\\" + std::string(3000, 'p');
  fake.files.AddFile("/munin/plugins/long.ini", "[PerfData]\nlong=" + path + "\n");
  Fetch("long");
  // The cut applies to the value read from the file, before the machine name goes in front: 2047
  // bytes are left of 3001, and the path added is 6 bytes longer.
  EXPECT_THAT(fake.counters.AddedPaths(), ElementsAre("\\\\WS01" + path.substr(0, 2047)));
}

TEST(MuninKeyNames, ListIsCutAtTheBufferEnd) {
  // 1820 names of 8 bytes take 9 bytes each with their zero byte: 16380 bytes, and one more ends
  // the list, so they fit; one more name does not, and is cut to 2 bytes.
  std::vector<std::string> keys;
  // Pads the number with zeros to seven digits, so that each name is exactly 8 bytes long, such as
  // k0000042.
  for (int i = 0; i < 1820; ++i)
    keys.push_back("k" + std::string(7 - std::to_string(i).size(), '0') + std::to_string(i));
  EXPECT_EQ(KeyNamesThroughBuffer(keys), keys);
  keys.push_back("overflow");
  keys.push_back("dropped");
  const auto names = KeyNamesThroughBuffer(keys);
  // The 1820 full names plus the cut one; "dropped" comes after the end of the buffer and is lost.
  // The assertion stops the test here if the list is empty, before back() is called.
  ASSERT_EQ(names.size(), 1821u);
  EXPECT_EQ(names.back(), "ov");
  // An empty name puts two zero bytes in a row, which end the list, so "b" is lost.
  EXPECT_THAT(KeyNamesThroughBuffer({"a", "", "b"}), ElementsAre("a"));
  // A zero byte inside a name ends that name only: the rest of it is lost, but the next name is
  // kept.
  EXPECT_THAT(KeyNamesThroughBuffer({std::string("a\0b", 3), "c"}), ElementsAre("a", "c"));
}

TEST(PluginCounterCaps, TheScrapeKeepsWhatItHasRoomForAndSaysSoInWordsThatFit) {
  const struct {
    // The counters in this file, those already taken by earlier files, and those that may stay:
    // the smaller of the file's own count and 4096 less the taken ones. With 10 and 4090 that is
    // 6.
    std::size_t counters;
    std::size_t taken;
    std::size_t kept;
    const char* warning;  // empty: none
  } cases[] = {
      {3, 4090, 3, ""},
      {1, 4096, 0,
       "names 1 counter; the scrape reads at most 4096 counters in all, so none of them is read"},
      {2, 4095, 1,
       "names 2 counters; the scrape reads at most 4096 counters in all, so only the first is "
       "read"},
      {10, 4090, 6,
       "names 10 counters; the scrape reads at most 4096 counters in all, so only the first 6 are "
       "read"},
  };
  for (const auto& c : cases) {
    fakes::FakeEventSource events;
    // The event limits are kept outside the local event source, so they are reset for each case;
    // otherwise an earlier warning could hold back a later one.
    ResetClientEventLimits();
    std::vector<PluginCounter> counters(c.counters);
    KeepScrapeCounters(counters, c.taken, 4096, events, "/munin/plugins/p.ini");
    EXPECT_EQ(counters.size(), c.kept) << c.counters << " after " << c.taken;
    const std::vector<std::string> texts = events.Texts();
    if (*c.warning == 0) {
      // The streamed texts[0] is evaluated only when the check fails, and then there is at least
      // one text.
      EXPECT_TRUE(texts.empty()) << texts[0];
    } else {
      EXPECT_THAT(texts,
                  ElementsAre(std::string("Plug-in file /munin/plugins/p.ini ") + c.warning));
    }
  }
}

TEST(MuninGraphConfig, LinesAreJoinedByCrLfAndEndedByTheTerminator) {
  const std::string twoLines = "graph_title CPU load\r\nsystem.label system\n.\n";
  // CR LF, LF and a lone CR each end a line, so "a\r\r\n" is "a" followed by an empty line. A line
  // end at the close of the file adds no further line, and a zero byte ends the contents: the 48
  // bytes of the fourth case reach past it, but "ignored" does not come back.
  const struct {
    std::string contents;
    std::string reply;
  } cases[] = {
      {"graph_title CPU load\nsystem.label system\n", twoLines},
      {"graph_title CPU load\r\nsystem.label system", twoLines},
      {"graph_title CPU load\rsystem.label system\r", twoLines},
      {std::string("graph_title CPU load\nsystem.label system\0ignored\n", 48), twoLines},
      {"", "\n.\n"},
      {"\n", "\n.\n"},
      {"a\n\nb", "a\r\n\r\nb\n.\n"},
      {"a\r\r\n", "a\r\n\n.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(GraphConfigReply(c.contents), c.reply) << c.contents;
}

}  // namespace
}  // namespace brindvel
