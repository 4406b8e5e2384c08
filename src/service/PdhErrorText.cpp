/*
 * Turns a counter status into log text, with one status worded by name.
 */
#include "service/PdhErrorText.h"

#include <cstdio>

namespace brindvel {

std::string PdhErrorText(const std::string& what, PdhStatus status) {
  if (status == pdh::kCStatusItemNotValidated) return what + " - ERROR: ITEM_NOT_VALIDATED";
  // Eight digits and the null fit.
  char hex[12];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(status));
  return what + " - ERROR: 0x" + hex;
}

}  // namespace brindvel
