/*
 * Checks how a counter path is split into machine, object, optional instance and counter, and
 * which paths are refused.
 */
#include <gtest/gtest.h>

#include "platform/linux/LinuxCounterPath.h"

namespace brindvel {
namespace {

// Empty parentheses give an empty instance, which differs from none at all (nullopt). An instance
// may hold parentheses and backslashes of its own: "a (b)\c" comes back whole.
TEST(CounterPath, SplitsMachineObjectInstanceAndCounter) {
  struct Case {
    std::string path, machine, object;
    std::optional<std::string> instance;
    std::string counter;
  } cases[] = {
      {"\\\\WS01\\Memory\\Commit Limit", "WS01", "Memory", std::nullopt, "Commit Limit"},
      {"\\\\WS01\\Processor(_Total)\\% Processor Time", "WS01", "Processor", "_Total",
       "% Processor Time"},
      {"\\System\\System Up Time", "", "System", std::nullopt, "System Up Time"},
      {"\\\\h\\Process(a (b)\\c)\\ID Process", "h", "Process", "a (b)\\c", "ID Process"},
      {"\\\\h\\LogicalDisk()\\Free Megabytes", "h", "LogicalDisk", "", "Free Megabytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto parts = ParseCounterPath(c.path);
    // Ends the test here, because the lines below dereference the result.
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->machine, c.machine);
    EXPECT_EQ(parts->object, c.object);
    EXPECT_EQ(parts->instance, c.instance);
    EXPECT_EQ(parts->counter, c.counter);
  }
}

// Each part present must have a text, and nothing may stand between the closing parenthesis and
// the next backslash, as in "(a)b".
TEST(CounterPath, RejectsMalformedPaths) {
  for (const char* path :
       {"", "\\", "\\\\", "\\\\WS01", "\\\\WS01\\", "\\\\\\Memory\\x", "Memory\\Commit Limit",
        "\\Memory", "\\Memory\\", "\\\\WS01\\\\x", "\\(a)\\x", "\\Processor(_Total\\x",
        "\\Processor(a)b\\x", "\\\\WS01\\Memory\\Sub\\Counter"}) {
    EXPECT_FALSE(ParseCounterPath(path)) << path;
  }
}

}  // namespace
}  // namespace brindvel
