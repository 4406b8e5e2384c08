#pragma once

#include <string>

namespace brindvel {

// The text of an event as it is handed to the event log: a "%" followed by a digit gets a blank
// after it, so that no viewer can read an insertion ("%1") or a parameter ("%%1") in a text that
// came from a client or the system, such as the IPv6 zone of "fe80::1%12". Nothing else changes.
std::string UnexpandableEventText(const std::string& text);

}  // namespace brindvel
