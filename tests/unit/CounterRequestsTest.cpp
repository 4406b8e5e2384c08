/*
 * Asks the service for counter values (request 8) and instance lists (request 10) and checks the
 * reply against what a fake counter library was told to return. The fixture starts the service
 * with failed counter calls written as warnings, so that the event log shows which calls failed.
 * The fakes also count collects, sleeps, refreshes and queries left open, which shows how a reply
 * was reached. Time is faked as well, so the second between two collects costs nothing.
 */
#include <gtest/gtest.h>

#include "ServiceFixture.h"

namespace brindvel::testing {
namespace {

using fakes::Reading;

constexpr const char* kAvailablePath = "\\\\WS01\\Memory\\Available Bytes";

// Started with DebugLevel 2, so that every failed counter call writes a warning.
class CounterRequests : public ServiceFixture {
 protected:
  // The debug level is put in the registry before the start, so that the service has it from the
  // beginning. The log is cleared afterwards, so tests count only the events of their own
  // requests.
  void SetUp() override {
    fake.registry.SetDword(kSettingsKey, kDebugLevelValue, 2);
    Start();
    fake.eventSource.Clear();
  }
};

TEST_F(CounterRequests, ValueIsReadAfterTwoCollectsOneSecondApart) {
  fake.counters.SetCounter(kAvailablePath, {Reading(1234.5)});
  EXPECT_EQ(Ask("pw&8&\\Memory\\Available Bytes"), "1234.50000");
  EXPECT_EQ(fake.counters.AddedPaths(), std::vector<std::string>{kAvailablePath});
  EXPECT_EQ(fake.counters.Collects(), 2);
  // One wait of 1000 ms for two collects: it lies between them, and none follows the second.
  EXPECT_EQ(fake.clock.Sleeps(), std::vector<std::uint32_t>{1000});
  // The query is closed with the request; one left open would add up with each further request.
  EXPECT_EQ(fake.counters.OpenQueries(), 0);
  EXPECT_TRUE(fake.eventSource.Texts().empty());

  // The separator is changed while the service runs and the next reply already has it, so it is
  // not fixed at the start.
  fake.systemInfo.decimalSeparator = ",";
  EXPECT_EQ(Ask("pw&8&\\Memory\\Available Bytes"), "1234,50000");
}

TEST_F(CounterRequests, CounterThatCannotBeAddedAnswersItsStatus) {
  // The last argument is the status that adding this counter returns; it has no readings because
  // none is ever read.
  fake.counters.SetCounter("\\\\WS01\\Memory\\Bogus", {}, pdh::kCStatusItemNotValidated);
  // This status is answered by its name; the one below, for a path the fake does not know, as a
  // hexadecimal number.
  EXPECT_EQ(Ask("pw&8&\\Memory\\Bogus"), "\\Memory\\Bogus - ERROR: ITEM_NOT_VALIDATED");
  EXPECT_EQ(Ask("pw&8&\\Nothing\\Here"), "\\Nothing\\Here - ERROR: 0xC0000BB8");
  // The computer name is always put in front, so a machine part never adds.
  EXPECT_EQ(Ask("pw&8&\\\\WS01\\Memory\\Available Bytes"),
            "\\\\WS01\\Memory\\Available Bytes - ERROR: 0xC0000BB8");
  // A failed add ends the request: there is nothing to collect, so the client does not wait the
  // second either. The query opened for it is closed all the same.
  EXPECT_EQ(fake.counters.Collects(), 0);
  EXPECT_TRUE(fake.clock.Sleeps().empty());
  EXPECT_EQ(fake.counters.OpenQueries(), 0);
  EXPECT_EQ(fake.eventSource.Texts(),
            (std::vector<std::string>{
                "Brindvel Warning: PDH.dll fails during a call for Add \\Memory\\Bogus / Add "
                "\\Memory\\Bogus - ERROR: ITEM_NOT_VALIDATED",
                "Brindvel Warning: PDH.dll fails during a call for Add \\Nothing\\Here / Add "
                "\\Nothing\\Here - ERROR: 0xC0000BB8",
                "Brindvel Warning: PDH.dll fails during a call for Add \\\\WS01\\Memory\\Available "
                "Bytes / Add \\\\WS01\\Memory\\Available Bytes - ERROR: 0xC0000BB8"}));
}

TEST_F(CounterRequests, InvalidValueAnswersStatusZeroWhateverItsOwn) {
  // The reading carries a 7 that must not reach the client, and its own status is answered as
  // zero.
  fake.counters.SetCounter(kAvailablePath, {Reading(7, pdh::kCStatusInvalidData)});
  EXPECT_EQ(Ask("pw&8&\\Memory\\Available Bytes"), "\\Memory\\Available Bytes - ERROR: 0x00000000");
  EXPECT_EQ(fake.counters.OpenQueries(), 0);
  // New data is as valid as the plain valid status, so here the same 7 is the answer.
  fake.counters.SetCounter(kAvailablePath, {Reading(7, pdh::kCStatusNewData)});
  EXPECT_EQ(Ask("pw&8&\\Memory\\Available Bytes"), "7.00000");
}

TEST_F(CounterRequests, FailedCollectIsWarnedButTheValueDecides) {
  fake.counters.SetCounter(kAvailablePath, {Reading(42)});
  // Both collects of the request fail and each writes a warning, hence two events. The reading
  // itself is valid and is still answered.
  fake.counters.collectStatus = pdh::kNoData;
  EXPECT_EQ(Ask("pw&8&\\Memory\\Available Bytes"), "42.00000");
  EXPECT_EQ(fake.eventSource.Events().size(), 2u);
}

// A format call that fails leaves the record as it was; a sampler tick read a valid value into
// it just before.
TEST_F(CounterRequests, FailedReadIsNeverAValue) {
  fake.counters.SetCounter(kCommittedBytesPath, {Reading(1024)});
  fake.counters.SetCounter(kAvailablePath, {Reading(42)});
  // The tick leaves a valid record behind. If the request trusted a record that its failed call
  // did not fill, it could answer that old value.
  service->CPUTimer1Timer();
  // Drops what the tick wrote, so that the one warning counted below belongs to the request.
  fake.eventSource.Clear();
  fake.counters.formatStatus = pdh::kInvalidHandle;
  // The client sees status zero; the real status of the failed call is found only in the event
  // log.
  EXPECT_EQ(Ask("pw&8&\\Memory\\Available Bytes"), "\\Memory\\Available Bytes - ERROR: 0x00000000");
  EXPECT_EQ(fake.eventSource.Count("Brindvel Warning: PDH.dll fails during a call for "
                                   "\\Memory\\Available Bytes / \\Memory\\Available Bytes - "
                                   "ERROR: 0xC0000BBC"),
            1);
}

TEST_F(CounterRequests, InstancesOfLogicalDiskLoseTheirParentPrefix) {
  const std::vector<std::string> disks = {"0/C:", "0/D:", "_Total"};
  // The prefix is cut for LogicalDisk in either spelling but kept for PhysicalDisk, where the same
  // names are listed as 0/C: and 0/D:.
  for (const char* object : {"LogicalDisk", "logicaldisk", "PhysicalDisk"}) {
    fake.counters.SetInstances(object, disks);
  }
  // The repeated 0 stays in the reply: the list is not cleared of duplicates.
  fake.counters.SetInstances("Processor", {"0", "1", "_Total", "0"});
  EXPECT_EQ(Ask("pw&10&LogicalDisk"), "C:,D:,_Total");
  EXPECT_EQ(Ask("pw&10&logicaldisk"), "C:,D:,_Total");
  EXPECT_EQ(Ask("pw&10&PhysicalDisk"), "0/C:,0/D:,_Total");
  EXPECT_EQ(Ask("pw&10&Processor"), "0,1,_Total,0");
  // Each sizing call reports the more-data status.
  EXPECT_EQ(fake.eventSource.Count("Brindvel Warning: PDH.dll fails during a call for Instances "
                                   "Processor / Instances Processor - ERROR: 0x800007D2"),
            1);
  // Four requests with one sizing call each; the fetches succeed and write nothing.
  EXPECT_EQ(fake.eventSource.Events().size(), 4u);
}

TEST_F(CounterRequests, AListThatGrowsBetweenSizingAndFetchIsSizedAndFetchedAgain) {
  struct Case {
    int growths;
    bool answered;
  };
  // With four growths the fifth round finds the list unchanged and answers. A fifth growth spoils
  // that round too, and the request gives up.
  const Case cases[] = {{0, true}, {1, true}, {4, true}, {5, false}};
  for (const Case& c : cases) {
    fake.counters.SetInstances("Process", {"Idle", "System"});
    int grown = 0;
    std::string expected = "Idle,System";
    // Each growth doubles the list: more than any spare room its sized buffer could have.
    fake.counters.afterSizing = [&](std::vector<std::string>& instances) {
      // Counts each sizing, but lets the list grow only for the first ones the case asks for.
      if (grown++ >= c.growths) return;
      std::size_t length = 0;
      for (const std::string& name : instances) length += name.size() + 1;
      // Idle and System take 5 + 7 = 12 bytes with their separators, so the first new name has
      // 112. The letter moves on with each growth, which keeps the names apart.
      instances.push_back(std::string(length + 100, static_cast<char>('a' + grown)));
      expected += "," + instances.back();
    };
    const std::string reply = Ask("pw&10&Process");
    // Giving up answers an empty text, never a list cut short.
    EXPECT_EQ(reply, c.answered ? expected : "") << c.growths << " growths";
  }
}

TEST_F(CounterRequests, InstancesThatAppearedSinceTheLastRequestAreListed) {
  // Makes the fake go on listing the instances it knew until it is refreshed, so the second
  // request finds notepad only if it refreshes first.
  fake.counters.cachesInstances = true;
  fake.counters.SetInstances("Process", {"Idle"});
  EXPECT_EQ(Ask("pw&10&Process"), "Idle");
  fake.counters.SetInstances("Process", {"Idle", "notepad"});
  const int before = fake.counters.Refreshes();
  EXPECT_EQ(Ask("pw&10&Process"), "Idle,notepad");
  // One refresh per request is enough, and the difference leaves out those made before.
  EXPECT_EQ(fake.counters.Refreshes() - before, 1);
}

TEST_F(CounterRequests, ObjectWithoutInstancesOrUnknownAnswersNothing) {
  fake.counters.SetInstances("Memory", {});
  // The client cannot tell an object without instances from an unknown one, since both answer
  // nothing; the log can, with two warnings for the unknown one.
  EXPECT_EQ(Ask("pw&10&Memory"), "");
  EXPECT_EQ(Ask("pw&10&Nothing"), "");
  EXPECT_EQ(fake.eventSource.Count("Brindvel Warning: PDH.dll fails during a call for Instances "
                                   "Nothing / Instances Nothing - ERROR: 0xC0000BB8"),
            2);
}

TEST_F(CounterRequests, MissingFieldIsMalformed) {
  // The number at the end of the reply is that of the request that lacked its field.
  EXPECT_EQ(Ask("pw&8"), "ERROR: Malformed request or internal error. Check EventLog:8");
  EXPECT_EQ(Ask("pw&10"), "ERROR: Malformed request or internal error. Check EventLog:10");
}

}  // namespace
}  // namespace brindvel::testing
