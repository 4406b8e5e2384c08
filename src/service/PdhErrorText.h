#pragma once

#include <string>

#include "platform/Platform.h"

namespace brindvel {

// Words a failed counter-library status: what + " - ERROR: 0x" + eight upper-case hexadecimal
// digits, or what + " - ERROR: ITEM_NOT_VALIDATED".
std::string PdhErrorText(const std::string& what, PdhStatus status);

}  // namespace brindvel
