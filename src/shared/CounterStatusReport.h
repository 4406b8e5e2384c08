#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace brindvel {

// Words a failed counter-library status: what + " - ERROR: 0x" + eight upper-case hexadecimal
// digits, or what + " - ERROR: ITEM_NOT_VALIDATED".
std::string PdhErrorText(const std::string& what, PdhStatus status);

// Passes the status through; a failed one is written as a warning when the debug level is above 1.
PdhStatus CheckPdh(EventSource& events, std::int32_t debugLevel, const std::string& what,
                   PdhStatus status);

}  // namespace brindvel
