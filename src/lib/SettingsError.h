#pragma once

#include <stdexcept>

namespace brindvel {

// A setting, or the store that holds the settings, that the agent cannot use. It fails the start,
// and the start-failure event names what is wrong, so that nothing starts with settings that
// were meant otherwise.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brindvel
