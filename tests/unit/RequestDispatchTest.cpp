/*
 * Puts whole requests to a running service and compares whole replies. A request is split at '&'
 * into password, request number and arguments, and the cases go through these in that order. The
 * sampled values behind the replies come from counter readings scripted before the service starts.
 */
#include <gtest/gtest.h>

#include "ServiceFixture.h"

namespace brindvel::testing {
namespace {

class RequestDispatch : public ServiceFixture {
 protected:
  // StartServing already takes the first sample, so the readings must be in place before it. The
  // CPU script then has two left for later ticks.
  void SetUp() override {
    fake.counters.SetCounter(kCpuPath, {fakes::Reading(10), fakes::Reading(15), fakes::Reading(0)});
    fake.counters.SetCounter(kUptimePath, {fakes::Reading(3600)});
    StartServing();
  }
};

TEST_F(RequestDispatch, ChecksThePasswordByteForByte) {
  EXPECT_EQ(Ask("pw&1"), "1.0.0.0");
  for (const char* request : {"PW&1", "pw &1", "p&1", "pww&1", "&1"}) {
    EXPECT_EQ(Ask(request), "ERROR:Wrong password") << request;
  }
}

TEST_F(RequestDispatch, ReadsTheRequestNumberByTheIntegerRules) {
  struct Case {
    const char* request;
    const char* reply;
  };
  const Case cases[] = {
      {"pw&1", "1.0.0.0"},
      {"pw& 1", "1.0.0.0"},
      {"pw&1\r\n", "ERROR: Unknown request number"},
      {"pw&1 ", "ERROR: Unknown request number"},
      {"pw&0", "ERROR: Unknown request number"},
      {"pw&11", "ERROR: Unknown request number"},
      {"pw&-1", "ERROR: Unknown request number"},
      {"pw&abc", "ERROR: Unknown request number"},
      {"pw&", "ERROR: Unknown request number"},
      {"pw&3&extra&fields", "3600"},
      {"pw&3pw&1", "ERROR: Unknown request number"},  // two requests arriving together
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.request), c.reply) << c.request;
}

TEST_F(RequestDispatch, AMissingFieldIsAnsweredByTheCatchAllWithoutThePassword) {
  // What follows the colon is the request without its first field: nothing for "pw", "2" for
  // "pw&2". Each number here lacks an argument it needs.
  EXPECT_EQ(Ask("pw"), "ERROR: Malformed request or internal error. Check EventLog:");
  EXPECT_EQ(Ask("pw&2"), "ERROR: Malformed request or internal error. Check EventLog:2");
  EXPECT_EQ(Ask("pw&9"), "ERROR: Malformed request or internal error. Check EventLog:9");
  EXPECT_EQ(fake.eventSource.Events().back().type, eventtype::kError);
}

TEST_F(RequestDispatch, AveragesTheCpuHistoryOverTheAskedMinutes) {
  // With the sample from StartServing there are three, and (10 + 15 + 0) / 3 = 8.33 is answered as
  // 8. Asking for more minutes than were sampled averages what is there.
  service->CPUTimer1Timer();
  service->CPUTimer1Timer();  // samples 10, 15, 0
  struct Case {
    const char* minutes;
    const char* reply;
  };
  // -357913941 minutes are 4 samples once the product wraps around in 32 bits.
  const Case cases[] = {{"1", "8"},  {"", "8"},      {"abc", "8"}, {"0", "0"},
                        {"-5", "0"}, {"99999", "8"}, {"$1", "8"},  {"-357913941", "0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(std::string("pw&2&") + c.minutes), c.reply) << c.minutes;
  }
}

TEST_F(RequestDispatch, AnswersUpTimeAndCommitFromTheSampledValues) {
  EXPECT_EQ(Ask("pw&3"), "3600");
  EXPECT_EQ(Ask("pw&7"), "0&0");  // commit counters never read valid here
}

}  // namespace
}  // namespace brindvel::testing
