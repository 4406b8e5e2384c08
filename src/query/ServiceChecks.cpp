#include <stdexcept>

#include "service/Brindvel.h"

// Placeholder until the service and process checks land.
namespace brindvel {
std::string TBrindvel::CheckServices(const TFieldList&) {
  throw std::logic_error("not built");
}
std::string TBrindvel::CheckProcesses(const TFieldList&) {
  throw std::logic_error("not built");
}
}  // namespace brindvel
