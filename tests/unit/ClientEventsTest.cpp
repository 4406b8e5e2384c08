/*
 * Tests the limit on client events with a clock the test moves by hand, then the log level and the
 * trimming of text on their way to a fake event source. Time reaches the limiter as an argument,
 * so counts of passed and held-back events can be exact. The log level and the client event limits
 * are shared by the whole process: tests that log reset the limits first and set the level back to
 * information at the end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeSystem.h"
#include "eventlog/ClientEvents.h"
#include "eventlog/EventRateLimiter.h"
#include "eventlog/LogEvent.h"
#include "lib/WireText.h"
#include "shared/CounterStatusReport.h"

namespace brindvel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = EventRateLimiter::Clock;

// How many of `count` events, one every `gap`, pass; the summaries in order.
struct FloodResult {
  // Events that were admitted; a summary is not counted here, since it comes along with an
  // admitted event.
  int passed = 0;
  std::vector<std::string> summaries;
};

// Moves the caller's clock on: afterwards it stands one gap past the last event, so the next flood
// on the same limiter goes on from there.
FloodResult Flood(EventRateLimiter& limiter, Clock::time_point& now, int count,
                  Clock::duration gap) {
  FloodResult run;
  for (int i = 0; i < count; ++i) {
    const auto admission = limiter.Admit(now);
    run.passed += admission.pass ? 1 : 0;
    if (admission.summary) run.summaries.push_back(*admission.summary);
    now += gap;
  }
  return run;
}

// The events that the summaries say were held back.
int SummedUp(const std::vector<std::string>& summaries) {
  // A summary begins with its number, and stoi stops at the blank after it.
  int sum = 0;
  for (const std::string& summary : summaries) sum += std::stoi(summary);
  return sum;
}

TEST(EventRateLimiter, ABurstOfAHundredThenTenASecondEachTellingWhatWasHeldBackBeforeIt) {
  EventRateLimiter limiter;
  Clock::time_point now{};
  // 10,000 events within one second: the burst and what one second refills pass, and each that
  // passes after some were held back carries their summary.
  FloodResult run = Flood(limiter, now, 10000, std::chrono::microseconds(100));
  // The last event comes at 0.9999 s, when nine whole events have been refilled: 100 + 9 = 109.
  // The first hundred had nothing held back before them, so nine summaries are left.
  EXPECT_EQ(run.passed, 109);
  EXPECT_EQ(run.summaries.size(), 9u);
  // Quiet for a moment: the next event passes with the count of the rest.
  now += seconds(2);
  // The flood ended at 1 s and the pause makes it 3 s; with a gap of zero the clock stays there.
  const FloodResult next = Flood(limiter, now, 1, milliseconds(0));
  EXPECT_EQ(next.passed, 1);
  ASSERT_EQ(next.summaries.size(), 1u);
  EXPECT_THAT(next.summaries[0],
              ::testing::EndsWith(" similar events were suppressed in the last 3 s"));
  // Each event held back is told in exactly one summary: 10000 - 109 = 9891 in all.
  EXPECT_EQ(SummedUp(run.summaries) + SummedUp(next.summaries), 10000 - 109);
  // A steady ten a second always passes.
  run = Flood(limiter, now, 1000, milliseconds(100));
  // At ten a second each gap of 100 ms refills the one event that is then spent.
  EXPECT_EQ(run.passed, 1000);
  EXPECT_TRUE(run.summaries.empty());
}

TEST(EventRateLimiter, WhatWasHeldBackIsToldAMinuteAfterTheLastOneEvenWithoutAnotherEvent) {
  EventRateLimiter limiter;
  Clock::time_point now{};
  // All 150 come at the same instant, so nothing is refilled: 100 pass and 50 are held back.
  Flood(limiter, now, 150, milliseconds(0));
  EXPECT_EQ(limiter.DueSummary(now + seconds(59)), std::nullopt);
  EXPECT_EQ(limiter.DueSummary(now + seconds(60)),
            "50 similar events were suppressed in the last 60 s");
  // Telling the count clears it, so a second minute of quiet has nothing to tell.
  EXPECT_EQ(limiter.DueSummary(now + seconds(120)), std::nullopt);
}

TEST(ClientEvents, TheLogLevelDropsWhatIsBelowItBeforeAnythingIsCounted) {
  fakes::FakeEventSource source;
  ResetClientEventLimits();
  SetLogLevel(*LogLevelNamed("warning"));
  // Information is below warning. Had these been counted, 900 would be held back and a summary
  // could turn up among the texts checked below.
  for (int i = 0; i < 1000; ++i) {
    LogClientEvent(source, ClientEvent::kCommandLine, "cmd: x", kSeverityInformation);
  }
  LogEvent(source, "info", kSeverityInformation);
  LogEvent(source, "warning", kSeverityWarning);
  SetLogLevel(*LogLevelNamed("error"));
  LogEvent(source, "warning", kSeverityWarning);
  LogEvent(source, "error", kSeverityError);
  // This call bypasses the level: information gets through although only errors are let in.
  LogEventAtAnyLevel(source, "reloaded", kSeverityInformation);
  // The level outlives the test, so it is put back for those that run after it.
  SetLogLevel(LogLevel::kInformation);
  EXPECT_THAT(source.Texts(), ::testing::ElementsAre("warning", "error", "reloaded"));

  // A name has to match to the letter: a capital, a trailing blank or an empty name gives no
  // level.
  for (const char* level : {"Warning", "", "verbose", "information "}) {
    EXPECT_EQ(LogLevelNamed(level), std::nullopt) << level;
  }
}

// Each level writes what the one below it writes, and more.
TEST(ClientEvents, EachLogLevelWritesItsOwnEventsAndThoseOfTheLevelsBelow) {
  struct Case {
    const char* level;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"error", {"error"}},
      {"warning", {"warning", "error"}},
      {"notice", {"started", "warning", "error"}},
      {"information", {"started", "cmd: list", "warning", "error"}},
      {"debug", {"started", "cmd: list", "warning", "error", "PDH"}},
  };
  for (const Case& c : cases) {
    fakes::FakeEventSource source;
    // Gives each row a full burst, so that only the level decides what is written.
    ResetClientEventLimits();
    SetLogLevel(*LogLevelNamed(c.level));
    LogEvent(source, "started", kSeverityInformation);
    LogClientEvent(source, ClientEvent::kCommandLine, "cmd: list", kSeverityInformation);
    LogEvent(source, "warning", kSeverityWarning);
    LogEvent(source, "error", kSeverityError);
    // DebugLevel 0: a failed counter call is written at debug only.
    CheckPdh(source, 0, "Collect", pdh::kNoData, ClientEvent::kCounterCall);
    std::vector<std::string> texts = source.Texts();
    // The failed call's full text is of no interest here; a short mark lets the whole list be
    // compared, order included.
    for (std::string& text : texts) {
      if (text.find("PDH.dll fails") != std::string::npos) text = "PDH";
    }
    EXPECT_EQ(texts, c.written) << c.level;
  }
  SetLogLevel(LogLevel::kInformation);
}

TEST(ClientEvents, ClientTextIsCutAt256BytesAndSystemTextLosesItsControlBytes) {
  // 256 bytes is still within the limit. One of 16384 keeps its first 256 and tells the rest:
  // 16384 - 256 = 16128.
  EXPECT_EQ(CutClientText(std::string(256, 'x')), std::string(256, 'x'));
  EXPECT_EQ(CutClientText(std::string(16384, 'x')), std::string(256, 'x') + "...[16128 bytes cut]");
  // Each control byte becomes one question mark, tab and 0x7f included, so the length stays the
  // same; the byte 0xe9 above them is kept.
  EXPECT_EQ(WithoutControlBytes("data\ndisk\r\x01\x7f\tend \xe9"), "data?disk????end \xe9");
}

}  // namespace
}  // namespace brindvel
