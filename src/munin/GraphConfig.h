#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace brindvel {

// The "config" reply made of a graph configuration file: its lines joined by CR LF, then LF, "."
// and LF. Throws when the file cannot be read.
std::string ReadGraphConfig(Files& files, const std::string& fileName);

// The same reply made of the file's contents: lines end at CR LF, LF or CR, a zero byte ends the
// text, and a final line end adds no empty line.
std::string GraphConfigReply(std::string_view contents);

}  // namespace brindvel
