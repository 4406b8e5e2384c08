#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

// The agent binary binds fixed ports. Another program on one of them leaves a test nothing to
// check: on a developer's machine the test is skipped, under CI (CI=true) it fails, so a busy
// runner never passes for a green one.
namespace brindvel::testing {

// The first of the ports that another program listens on.
std::optional<int> BusyPort(std::initializer_list<int> ports);

bool RunningUnderCi();

}  // namespace brindvel::testing

#define BRINDVEL_PORT_IN_USE(port)                                \
  do {                                                            \
    if (::brindvel::testing::RunningUnderCi())                    \
      GTEST_FAIL() << "port " << (port) << " is in use under CI"; \
    GTEST_SKIP() << "port " << (port) << " is in use";            \
  } while (false)
