/*
 * Checks how command-line arguments turn into the install, uninstall and silent flags.
 */
#include "lib/HostSwitches.h"

#include <gtest/gtest.h>

namespace brindvel {
namespace {

TEST(HostSwitches, SwitchesTakeDashOrSlashInAnyCase) {
  const auto install = ParseHostSwitches({"-install", "/SiLeNt"});
  EXPECT_TRUE(install.install);
  EXPECT_FALSE(install.uninstall);
  EXPECT_TRUE(install.silent);
  const auto uninstall = ParseHostSwitches({"/Uninstall"});
  EXPECT_TRUE(uninstall.uninstall);
  EXPECT_FALSE(uninstall.install);
  // A switch is one dash or slash and then the exact word; anything else is ignored without an
  // error.
  const auto none = ParseHostSwitches({"install", "--install", "/installx", "/", "-", ""});
  EXPECT_FALSE(none.install || none.uninstall || none.silent);
}

}  // namespace
}  // namespace brindvel
