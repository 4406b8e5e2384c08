/*
 * Checks two ways of writing to the event log against a fake event source. LogEvent opens, writes
 * and closes a source within a single call, while TvamNTEventLog writes nothing until
 * RegisterSource has been called and then reports under the name set before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeSystem.h"
#include "eventlog/LogEvent.h"
#include "platform/NTEventLog.h"

namespace brindvel {
namespace {

// Six calls give four events: an empty text is written like any other, but a severity outside 0 to
// 2 is dropped without an error.
TEST(LogEvent, WritesEachSeverityWithItsTypeAndIdentifier) {
  fakes::FakeEventSource source;
  LogEvent(source, "info", 0);
  LogEvent(source, "warning", 1);
  LogEvent(source, "error", 2);
  LogEvent(source, "", 0);
  LogEvent(source, "ignored", 3);
  LogEvent(source, "ignored", -1);

  const auto events = source.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].type, eventtype::kInformation);
  // The top two bits of a Windows event identifier hold its severity, hence the leading 4, 8 and C
  // of the three identifiers.
  EXPECT_EQ(events[0].eventId, 0x40020001u);
  EXPECT_EQ(events[1].type, eventtype::kWarning);
  EXPECT_EQ(events[1].eventId, 0x80020003u);
  EXPECT_EQ(events[2].type, eventtype::kError);
  EXPECT_EQ(events[2].eventId, 0xC0020002u);
  EXPECT_EQ(events[3].text, "");
  // Every call opens and closes a source of its own.
  EXPECT_EQ(source.OpenSources(), 0);
}

TEST(LogEvent, PassesRegistrationFailuresOnWithoutWriting) {
  const struct {
    bool registerFails;
    bool openFails;
    const char* failure;
  } cases[] = {
      {true, false, "Unable to register application."},
      {false, true, "Unable to register event source."},
  };
  for (const auto& c : cases) {
    fakes::FakeEventSource source;
    source.registerFails = c.registerFails;
    source.openFails = c.openFails;
    try {
      LogEvent(source, "lost", 0);
      // Reached when LogEvent returns normally, which would hide the failed registration from the
      // caller.
      ADD_FAILURE() << "expected ENTLogError: " << c.failure;
    } catch (const ENTLogError& error) {
      EXPECT_STREQ(error.what(), c.failure);
    }
    EXPECT_TRUE(source.Events().empty()) << c.failure;
  }
}

TEST(NTEventLog, ReportsNothingUntilRegisteredAndKeepsItsPlaceholderName) {
  fakes::FakeEventSource source;
  TvamNTEventLog log(source);
  // A text logged too early is dropped, not kept for later: after registration the source holds
  // just "now".
  log.LogInformation("not yet");
  EXPECT_TRUE(source.Events().empty());
  log.RegisterSource();
  log.LogInformation("now");
  EXPECT_EQ(source.Texts(), std::vector<std::string>{"now"});

  // The name a source is opened under after these names were set, in order.
  const auto openedAs = [&source](std::vector<std::string> names) {
    TvamNTEventLog named(source);
    for (const std::string& name : names) named.SetAppName(name);
    named.RegisterSource();
    return source.OpenedName();
  };
  EXPECT_EQ(openedAs({"Brindvel"}), "Brindvel");
  // The placeholder's wording is left open; it must not be empty, and setting an empty name has to
  // bring it back in place of "Brindvel".
  const std::string placeholder = openedAs({});
  EXPECT_FALSE(placeholder.empty());
  EXPECT_EQ(openedAs({"Brindvel", ""}), placeholder);
}

}  // namespace
}  // namespace brindvel
