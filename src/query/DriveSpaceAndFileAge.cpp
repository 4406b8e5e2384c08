#include <stdexcept>

#include "service/Brindvel.h"

// Placeholder until the drive and file requests land.
namespace brindvel {
std::string TBrindvel::QueryDriveSpace(const std::string&) {
  throw std::logic_error("not built");
}
std::string TBrindvel::QueryFileAge(const std::string&) {
  throw std::logic_error("not built");
}
}  // namespace brindvel
