#pragma once

#include <string>
#include <string_view>

namespace brindvel {

// The "config" reply made of a graph configuration file's contents: its lines joined by CR LF, then
// LF, "." and LF. Lines end at CR LF, LF or CR, a zero byte ends the
// text, and a final line end adds no empty line.
std::string GraphConfigReply(std::string_view contents);

}  // namespace brindvel
