/*
 * Checks the parsers for the text of files under /proc, fed with sample contents so that no real
 * system is read. They turn the text into processor times, counts, network interfaces and process
 * data. Where a line is too short for the wanted field, the process and load parsers return no
 * value.
 */
#include <gtest/gtest.h>

#include "platform/linux/LinuxProcParsers.h"

namespace brindvel {
namespace {

TEST(LinuxProcParsers, ProcStatSplitsProcessorTimeIntoItsKinds) {
  const std::string stat =
      "cpu  100 20 30 400 50 6 4 10 7 0\n"
      "cpu0 60 0 10 200 20 3 2 5 0 0\n"
      "intr 12345 1 2 3\n"
      "ctxt 987654\n"
      "procs_running 3\n";
  const auto processors = ParseProcStat(stat);
  ASSERT_EQ(processors.size(), 2u);
  // The sums come from the first eight numbers of the "cpu" line. Idle is 400 + 50 with the wait
  // for input and output, user is 100 + 20 with nice time, interrupt is 6 + 4, and privileged is
  // 30 + 6 + 4 + 10. Busy is 620 - 450, which is also user plus privileged.
  const CpuTimes& all = processors[0];
  EXPECT_EQ(all.name, "cpu");
  EXPECT_EQ(all.total, 620);  // guest time is not counted twice
  EXPECT_EQ(all.idle, 450);
  EXPECT_EQ(all.busy, 170);
  EXPECT_EQ(all.user, 120);
  EXPECT_EQ(all.privileged, 50);
  EXPECT_EQ(all.interrupt, 10);
  EXPECT_EQ(processors[1].name, "cpu0");

  const auto counts = ParseProcStatCounts(stat);
  EXPECT_EQ(counts.at("ctxt"), 987654);
  EXPECT_EQ(counts.at("procs_running"), 3);
  // Of several numbers on a line the first is taken, which for "intr" is the total.
  EXPECT_EQ(counts.at("intr"), 12345);
  EXPECT_FALSE(counts.contains("cpu"));
}

// Received bytes are the first number behind the colon and sent bytes the ninth. The name ends at
// the colon, which the first number may follow without a blank.
TEST(LinuxProcParsers, NetDevSkipsItsHeaders) {
  const std::string netDev =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
      "drop fifo colls carrier compressed\n"
      "    lo:  123456     100    0    0    0     0          0         0   123456     100    0 "
      "   0    0     0       0          0\n"
      "  eth0:7890 50 0 0 0 0 0 0 4560 40 0 0 0 0 0 0\n";
  const auto interfaces = ParseNetDev(netDev);
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].name, "lo");
  EXPECT_EQ(interfaces[0].received, 123456);
  EXPECT_EQ(interfaces[0].sent, 123456);
  EXPECT_EQ(interfaces[1].name, "eth0");
  EXPECT_EQ(interfaces[1].received, 7890);
  EXPECT_EQ(interfaces[1].sent, 4560);
}

// A process may have blanks and parentheses in its name, so the name runs to the last closing
// parenthesis and fields are counted from there. Ticks are 250 + 50, user and system time
// together, and the resident size is 300 pages of the given 4096 bytes.
TEST(LinuxProcParsers, ProcessStatTakesTheNameBetweenTheOuterParentheses) {
  const std::string stat =
      "4242 (my (odd) name) S 1 4242 4242 0 -1 4194560 100 0 0 0 250 50 0 0 20 0 7 0 12345 "
      "10000000 300 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n";
  const auto process = ParseProcessStat(stat, 4096);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->id, 4242);
  EXPECT_EQ(process->name, "my (odd) name");
  EXPECT_EQ(process->cpuTicks, 300);
  EXPECT_EQ(process->threads, 7);
  EXPECT_EQ(process->residentBytes, 300 * 4096);
  EXPECT_EQ(process->startTicks, 12345);
  EXPECT_EQ(process->virtualBytes, 10000000);
  EXPECT_FALSE(ParseProcessStat("", 4096));
  EXPECT_FALSE(ParseProcessStat("12 (short) S 1 2 3", 4096));

  // Data pages are the sixth number of the line.
  EXPECT_EQ(ParseStatmDataPages("1000 300 100 10 0 250 0\n"), 250);
  EXPECT_FALSE(ParseStatmDataPages("1000 300"));
}

TEST(LinuxProcParsers, LoadavgGivesTheSchedulingEntities) {
  // The number behind the slash counts all entities; the 2 before it counts those that can run
  // now.
  EXPECT_EQ(ParseLoadavgThreads("0.10 0.20 0.30 2/345 6789\n"), 345);
  EXPECT_FALSE(ParseLoadavgThreads("0.10 0.20 0.30\n"));
  EXPECT_EQ(ParseVmstat("pgfault 100\npgmajfault 3\n").at("pgmajfault"), 3);
}

TEST(LinuxProcParsers, OnlyAllDigitNamesAreProcessDirectories) {
  for (const char* name : {"1", "4242"}) EXPECT_TRUE(IsProcessId(name)) << name;
  // The empty name has no wrong character in it and still must be refused.
  for (const char* name : {"", "self", "12a", "-1", "+1", " 1", "net"}) {
    EXPECT_FALSE(IsProcessId(name)) << name;
  }
}

}  // namespace
}  // namespace brindvel
