/*
 * Checks that a switch is found among the arguments with either prefix and in any letter case.
 */
#include "lib/CommandLineSwitch.h"

#include <gtest/gtest.h>

namespace brindvel {
namespace {

TEST(CommandLineSwitch, MatchesEitherPrefixInAnyCase) {
  EXPECT_TRUE(HasSwitch({"/INSTALL"}, "INSTALL"));
  EXPECT_TRUE(HasSwitch({"-install"}, "INSTALL"));
  EXPECT_TRUE(HasSwitch({"x", "/Silent"}, "SILENT"));
}

// The name must match in full: neither a shorter or longer word nor one that contains it, such as
// UNINSTALL, counts.
TEST(CommandLineSwitch, NeedsThePrefixAndTheWholeName) {
  EXPECT_FALSE(HasSwitch({"INSTALL"}, "INSTALL"));
  EXPECT_FALSE(HasSwitch({"/INSTAL"}, "INSTALL"));
  EXPECT_FALSE(HasSwitch({"/INSTALLX"}, "INSTALL"));
  EXPECT_FALSE(HasSwitch({"/UNINSTALL"}, "INSTALL"));
  EXPECT_FALSE(HasSwitch({"", "/", "-"}, "INSTALL"));
  EXPECT_FALSE(HasSwitch({}, "INSTALL"));
}

}  // namespace
}  // namespace brindvel
