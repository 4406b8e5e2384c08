#include "plugins/AgentText.h"

namespace brindvel {

std::string AgentTextOfFile(const std::string& bytes, SystemInfo& system, bool& lost) {
  AgentTextDecoder decoder(system);
  std::string text = decoder.Take(bytes, true);
  if (decoder.LostCharacters()) lost = true;
  return text;
}

std::string AgentTextDecoder::Take(std::string_view bytes, bool atEnd) {
  std::string eightBit;
  FUnicode.Take(bytes, atEnd, FUnits, eightBit);
  if (FUnicode.Encoding() == TextEncoding::kEightBit) return eightBit;
  // A pair of surrogates is converted together, as one character.
  const bool highLast = !FUnits.empty() && FUnits.back() >= 0xD800 && FUnits.back() <= 0xDBFF;
  const std::size_t ready = FUnits.size() - (highLast && !atEnd ? 1 : 0);
  std::string text = FSystem.EightBitTextOf(FUnits.substr(0, ready), FLost);
  FUnits.erase(0, ready);
  return text;
}

}  // namespace brindvel
