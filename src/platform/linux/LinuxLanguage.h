#pragma once

#include <cstdint>
#include <string_view>

namespace brindvel {

// The Windows language identifier (LANGID) of a POSIX locale name such as de_CH.UTF-8@euro: the
// language and territory when both are known, else the language's main form, else English (United
// States), which C, POSIX and an empty name also give.
std::uint16_t LanguageIdOfLocale(std::string_view localeName);

}  // namespace brindvel
