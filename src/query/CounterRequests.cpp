#include <stdexcept>

#include "service/Brindvel.h"

// Placeholder until the counter requests land.
namespace brindvel {
std::string TBrindvel::QueryCounterValue(const std::string&) {
  throw std::logic_error("not built");
}
std::string TBrindvel::ListInstances(const std::string&) {
  throw std::logic_error("not built");
}
}  // namespace brindvel
