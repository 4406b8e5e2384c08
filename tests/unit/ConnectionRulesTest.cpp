/*
 * Tests the rules that decide which connections are let in, kept or dropped, along with two small
 * helpers for file names and byte counts. Time is passed in as an argument to the table and the
 * warning limiter, so minutes of idling are checked without sleeping. The gate's tests collect its
 * events in a vector, which shows how often it warns as well as what it says.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "lib/ByteCount.h"
#include "lib/PathNames.h"
#include "net/AllowedHosts.h"
#include "net/ConnectionGate.h"
#include "net/ConnectionTable.h"
#include "net/WarningLimiter.h"
#include "plugins/MuninFileNames.h"

namespace brindvel {
namespace {

using namespace std::chrono_literals;

bool Admits(const std::string& list, const std::string& peer) {
  return AllowedHosts::Parse(list).Admits(asio::ip::make_address(peer));
}

TEST(AllowedHosts, MatchesAddressesAndRangesOfBothFamiliesAndMappedPeersAsIpv4) {
  const struct {
    const char* list;
    const char* peer;
    bool admitted;
  } cases[] = {
      {"", "203.0.113.9", true},
      {" ,\t", "::1", true},
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"10.1.2.3/8", "10.9.9.9", true},  // host bits beyond the prefix are ignored
      {"192.168.1.7", "192.168.1.7", true},
      {"192.168.1.7", "192.168.1.8", false},
      {"192.168.1.0/25", "192.168.1.127", true},
      {"192.168.1.0/25", "192.168.1.128", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"0.0.0.0/0", "2001:db8::1", false},
      {"10.0.0.0/8", "::ffff:10.0.0.1", true},
      {"::ffff:10.0.0.0/104", "10.0.0.1", true},
      {"127.0.0.1", "::ffff:127.0.0.1", true},
      {"127.0.0.1", "::1", false},
      {"::1", "127.0.0.1", false},
      {"::1", "::1", true},
      {"2001:DB8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::1", false},
      {"fe80::/10", "febf::1", true},
      {"fe80::/10", "fec0::1", false},
      {"10.0.0.1,10.0.0.2 10.0.0.3", "10.0.0.3", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Admits(c.list, c.peer), c.admitted) << c.list << " / " << c.peer;
  }
}

TEST(AllowedHosts, AnEntryThatDoesNotParseIsNamed) {
  for (const std::string entry :
       {"10.0.0.256", "10.0.0", "10.0.0.1.2", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/-1",
        "10.0.0.0/+8", "010.0.0.0001", "a.b.c.d", "host.example", "::1/129", "::1%lo",
        "fe80::1%eth0", "1:2:3:4:5:6:7:8:9", ":::", "2001:db8::/8/8", "/8", "10.0.0.1;"}) {
    try {
      // The bad entry stands between two good ones, so the message has to pick out that entry and
      // not quote the whole list.
      AllowedHosts::Parse("127.0.0.1, " + entry + " ::1");
      // Reached when Parse accepts the entry; without it a missing exception would pass unnoticed.
      ADD_FAILURE() << entry;
    } catch (const std::invalid_argument& failure) {
      EXPECT_EQ(std::string(failure.what()),
                "AllowedHosts entry \"" + entry + "\" is not an address or an address range");
    }
  }
}

TEST(ConnectionTable, MakesRoomWithTheLongestIdleAndTimesOutOnlyThoseWaiting) {
  ConnectionTable table;
  std::atomic<std::int64_t> open{0};
  table.CountOpenIn(open);
  const auto t0 = ConnectionTable::Clock::now();
  // The second argument caps the open connections at three, so these fill the table without
  // pushing anyone out.
  const auto [a, evictedForA] = table.Add(t0, 3);
  const auto [b, evictedForB] = table.Add(t0 + 1s, 3);
  const auto [c, evictedForC] = table.Add(t0 + 2s, 3);
  EXPECT_FALSE(evictedForA || evictedForB || evictedForC);
  table.Waiting(a, t0 + 3s);  // spoke again
  table.Answering(b);         // its request is being answered
  // The longest idle among those waiting is c, though b has waited longer.
  const auto [d, evictedForD] = table.Add(t0 + 4s, 3);
  EXPECT_EQ(evictedForD, c);
  // At t0 + 5s, a has waited exactly 2s and is listed, so the limit itself counts as too long.
  // With 1s, d joins it after waiting exactly that; b is missing from both lists because it is
  // being answered.
  EXPECT_EQ(table.IdleLongerThan(2s, t0 + 5s), std::vector<ConnectionTable::Id>{a});
  EXPECT_EQ(table.IdleLongerThan(1s, t0 + 5s), (std::vector<ConnectionTable::Id>{a, d}));
  // With every one being answered, the one answered the longest makes room.
  table.Answering(a);
  table.Answering(d);
  // b has been in the answering state since before a and d entered it. One leaves as one comes, so
  // the count stays at 3.
  EXPECT_EQ(table.Add(t0 + 6s, 3).evicted, b);
  EXPECT_EQ(open, 3);
  // No cap.
  EXPECT_FALSE(table.Add(t0 + 7s, 0).evicted);
  EXPECT_EQ(open, 4);
}

// Four admissions fail, two of them by throwing something that is no std::exception. None may
// escape AdmitOrDrop, and the single event comes from the first failure, since the others fall
// within the same minute.
TEST(ConnectionGate, AFailureToAdmitDropsThatConnectionOnlyWithAWarningOnceAMinute) {
  ConnectionGate gate;
  std::vector<std::string> events;
  gate.SetEventLog([&](const std::string& message, int) { events.push_back(message); });
  asio::io_context context;
  // Not opened, which is why the warning names port 0.
  const asio::ip::tcp::acceptor acceptor(context);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NO_THROW(gate.AdmitOrDrop(acceptor, [] { throw std::bad_alloc(); }));
    EXPECT_NO_THROW(gate.AdmitOrDrop(acceptor, [] { throw 1; }));
  }
  EXPECT_EQ(events, std::vector<std::string>{
                        "Brindvel Warning: dropped a new connection to port 0: std::bad_alloc"});
}

TEST(ConnectionGate, AFailedHandshakeIsCountedEveryTimeAndWarnedOnceAMinutePerPeer) {
  ConnectionGate gate;
  ConnectionCounters counters;
  counters.port = 4949;
  gate.SetCounters(counters);
  std::vector<std::string> events;
  gate.SetEventLog([&](const std::string& message, int) { events.push_back(message); });
  // An IPv4 peer in its mapped IPv6 form; the warning shows it as plain 192.0.2.7.
  const auto peer = asio::ip::make_address("::ffff:192.0.2.7");
  for (int i = 0; i < 3; ++i) gate.HandshakeFailed(peer, "wrong version number");
  // The gate counts in the object it was given, so the total can be read here: three failures, one
  // warning.
  EXPECT_EQ(counters.tlsHandshakeFailures, 3u);
  EXPECT_EQ(events, std::vector<std::string>{"Brindvel Warning: TLS handshake with 192.0.2.7 on "
                                             "port 4949 failed: wrong version number"});
}

TEST(WarningLimiter, OnceAMinutePerSubjectWithinABoundedMemory) {
  WarningLimiter limiter;
  const auto t0 = WarningLimiter::Clock::now();
  EXPECT_TRUE(limiter.Due("a", t0));
  EXPECT_FALSE(limiter.Due("a", t0 + 59s));
  EXPECT_TRUE(limiter.Due("b", t0 + 59s));
  // Due again after exactly 60s, counted from the warning at t0: the refused call at 59s did not
  // start a new minute.
  EXPECT_TRUE(limiter.Due("a", t0 + 60s));
  for (std::size_t i = 0; i < WarningLimiter::kMaxSubjects; ++i) {
    limiter.Due("flood " + std::to_string(i), t0 + 61s);
  }
  // Full of fresh subjects: a new one is dropped, until they age.
  EXPECT_FALSE(limiter.Due("new", t0 + 62s));
  // The flood's subjects date from t0 + 61s and are now 61s old, so they give up their places.
  EXPECT_TRUE(limiter.Due("new", t0 + 122s));
}

TEST(MuninNames, ControlBytesAlwaysAndWindowsDeviceNamesOnWindowsAreUnsafe) {
  // The explicit lengths keep the NUL bytes, at which a plain literal would end.
  for (const std::string& name :
       {std::string("secret\0", 7), std::string("\0", 1), std::string("a\tb"), std::string("a\x1f"),
        std::string("a\x7f"), std::string("\r")}) {
    EXPECT_TRUE(IsUnsafeMuninName(name)) << name;
  }
  for (const std::string name : {"CON", "con", "Con.txt", "PRN", "aux.x.y", "NUL", "COM1", "com9",
                                 "LPT1", "lpt9.cfg", "CONIN$", "conout$"}) {
    // The expected answer is the platform constant itself, so the same list must be unsafe where
    // Windows file names apply and allowed elsewhere.
    EXPECT_EQ(IsUnsafeMuninName(name), kWindowsFileNames) << name;
  }
  // Near misses: COM0 and COM10 lie outside COM1 to COM9, and a device name counts before the
  // first dot, so "aux.x.y" above is one and "a.con" is not.
  for (const std::string name :
       {"cpu", "df", "COM0", "COM10", "LPT", "CONSOLE", "nul_stats", "a.con", "caf\xe9"}) {
    EXPECT_FALSE(IsUnsafeMuninName(name)) << name;
  }
}

TEST(SaturatedByteCount, MultipliesOrGivesTheLargestCount) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(SaturatedByteCount(1000, 4096), 4096000);
  EXPECT_EQ(SaturatedByteCount(0, 4096), 0);
  EXPECT_EQ(SaturatedByteCount(std::uint64_t{1} << 52, 4096), kMax);  // 2^64 bytes
  EXPECT_EQ(SaturatedByteCount(std::uint64_t{1} << 51, 4096), kMax);  // 2^63: one past the largest
  // The largest count itself still fits. The next line multiplies by 1, yet its product is beyond
  // the signed range and is cut to the same value.
  EXPECT_EQ(SaturatedByteCount(static_cast<std::uint64_t>(kMax), 1), kMax);
  EXPECT_EQ(SaturatedByteCount(std::numeric_limits<std::uint64_t>::max(), 1), kMax);
}

}  // namespace
}  // namespace brindvel
