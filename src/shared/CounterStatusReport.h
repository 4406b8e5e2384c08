#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "eventlog/ClientEvents.h"
#include "platform/Platform.h"

namespace brindvel {

// Words a failed counter-library status: what + " - ERROR: 0x" + eight upper-case hexadecimal
// digits, or what + " - ERROR: ITEM_NOT_VALIDATED".
std::string PdhErrorText(const std::string& what, PdhStatus status);

// Passes the status through; a failed one is written as a warning when the debug level is above 1
// or LogLevel is debug. One that a client's request made goes through that kind's limit, with
// the client's text cut.
PdhStatus CheckPdh(EventSource& events, std::int32_t debugLevel, const std::string& what,
                   PdhStatus status, std::optional<ClientEvent> clientEvent = std::nullopt);

}  // namespace brindvel
