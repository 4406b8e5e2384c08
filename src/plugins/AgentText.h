#pragma once

#include <string>

#include "platform/Platform.h"

namespace brindvel {

// A file's contents as the agent's 8-bit text. A file without a byte-order mark is taken byte for
// byte; one saved as UTF-8 or UTF-16 (either byte order) with its mark, as Windows tools save
// them, is converted. lost is set when a character had no place in the 8-bit text, or a byte
// sequence was no character.
std::string AgentTextOfFile(const std::string& bytes, SystemInfo& system, bool& lost);

}  // namespace brindvel
