#pragma once

#include <string>
#include <string_view>

#include "lib/TextFileEncoding.h"
#include "platform/Platform.h"

namespace brindvel {

// A file's contents as the agent's 8-bit text. A file without a byte-order mark is taken byte for
// byte; one saved as UTF-8 or UTF-16 (either byte order) with its mark, as Windows tools save
// them, is converted. lost is set when a character had no place in the 8-bit text, or a byte
// sequence was no character.
std::string AgentTextOfFile(const std::string& bytes, SystemInfo& system, bool& lost);

// The same text of a file taken in pieces as it is read: the pieces' texts joined are the text
// of the whole.
class AgentTextDecoder {
 public:
  explicit AgentTextDecoder(SystemInfo& system) : FSystem(system) {}
  // The text that the next bytes complete; atEnd: they are the file's last.
  std::string Take(std::string_view bytes, bool atEnd);
  bool LostCharacters() const { return FLost || FUnicode.Malformed(); }

 private:
  SystemInfo& FSystem;
  UnicodeFileDecoder FUnicode;
  std::u16string FUnits;  // decoded, a high surrogate at the end waiting for its partner
  bool FLost = false;
};

}  // namespace brindvel
