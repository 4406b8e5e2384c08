/*
 * Maps a locale name to a numeric language identifier by searching a fixed table.
 * LanguageIdOfLocale cuts the name down to its language and territory, and Lookup searches the
 * table first for the language alone and then for the whole name. The first result is handed to
 * the second search as its fallback, so a missing territory falls back to the language and a
 * missing language to English. A name can therefore not fail: it gets some identifier whatever its
 * text.
 */
#include "platform/linux/LinuxLanguage.h"

#include <array>

namespace brindvel {
namespace {

constexpr std::uint16_t kEnglishUnitedStates = 0x0409;

// The names are views of string literals, which live as long as the program, so an entry owns no
// text.
struct LocaleLanguage {
  std::string_view name;  // language, or language_TERRITORY
  std::uint16_t languageId;
};

// A language alone stands for its main form.
constexpr std::array kLanguages{
    LocaleLanguage{"ar", 0x0401},    LocaleLanguage{"bg", 0x0402},
    LocaleLanguage{"ca", 0x0403},    LocaleLanguage{"cs", 0x0405},
    LocaleLanguage{"da", 0x0406},    LocaleLanguage{"de", 0x0407},
    LocaleLanguage{"de_AT", 0x0C07}, LocaleLanguage{"de_CH", 0x0807},
    LocaleLanguage{"de_DE", 0x0407}, LocaleLanguage{"de_LU", 0x1007},
    LocaleLanguage{"el", 0x0408},    LocaleLanguage{"en", 0x0409},
    LocaleLanguage{"en_AU", 0x0C09}, LocaleLanguage{"en_CA", 0x1009},
    LocaleLanguage{"en_GB", 0x0809}, LocaleLanguage{"en_IE", 0x1809},
    LocaleLanguage{"en_NZ", 0x1409}, LocaleLanguage{"en_US", 0x0409},
    LocaleLanguage{"en_ZA", 0x1C09}, LocaleLanguage{"es", 0x0C0A},
    LocaleLanguage{"es_AR", 0x2C0A}, LocaleLanguage{"es_ES", 0x0C0A},
    LocaleLanguage{"es_MX", 0x080A}, LocaleLanguage{"et", 0x0425},
    LocaleLanguage{"fi", 0x040B},    LocaleLanguage{"fr", 0x040C},
    LocaleLanguage{"fr_BE", 0x080C}, LocaleLanguage{"fr_CA", 0x0C0C},
    LocaleLanguage{"fr_CH", 0x100C}, LocaleLanguage{"fr_FR", 0x040C},
    LocaleLanguage{"fr_LU", 0x140C}, LocaleLanguage{"he", 0x040D},
    LocaleLanguage{"hr", 0x041A},    LocaleLanguage{"hu", 0x040E},
    LocaleLanguage{"is", 0x040F},    LocaleLanguage{"it", 0x0410},
    LocaleLanguage{"it_CH", 0x0810}, LocaleLanguage{"it_IT", 0x0410},
    LocaleLanguage{"ja", 0x0411},    LocaleLanguage{"ko", 0x0412},
    LocaleLanguage{"lt", 0x0427},    LocaleLanguage{"lv", 0x0426},
    LocaleLanguage{"nb", 0x0414},    LocaleLanguage{"nl", 0x0413},
    LocaleLanguage{"nl_BE", 0x0813}, LocaleLanguage{"nl_NL", 0x0413},
    LocaleLanguage{"nn", 0x0814},    LocaleLanguage{"no", 0x0414},
    LocaleLanguage{"pl", 0x0415},    LocaleLanguage{"pt", 0x0816},
    LocaleLanguage{"pt_BR", 0x0416}, LocaleLanguage{"pt_PT", 0x0816},
    LocaleLanguage{"ro", 0x0418},    LocaleLanguage{"ru", 0x0419},
    LocaleLanguage{"sk", 0x041B},    LocaleLanguage{"sl", 0x0424},
    LocaleLanguage{"sr", 0x081A},    LocaleLanguage{"sv", 0x041D},
    LocaleLanguage{"sv_FI", 0x081D}, LocaleLanguage{"sv_SE", 0x041D},
    LocaleLanguage{"th", 0x041E},    LocaleLanguage{"tr", 0x041F},
    LocaleLanguage{"uk", 0x0422},    LocaleLanguage{"zh", 0x0804},
    LocaleLanguage{"zh_CN", 0x0804}, LocaleLanguage{"zh_HK", 0x0C04},
    LocaleLanguage{"zh_SG", 0x1004}, LocaleLanguage{"zh_TW", 0x0404},
};

// The comparison is exact and case-sensitive, so "DE" or "de-CH" matches no entry and gives the
// fallback. The first match ends the search.
std::uint16_t Lookup(std::string_view name, std::uint16_t otherwise) {
  for (const LocaleLanguage& entry : kLanguages) {
    if (entry.name == name) return entry.languageId;
  }
  return otherwise;
}

}  // namespace

// For "de_CH.UTF-8@euro" the name is "de_CH" and the result 0x0807; "de_BE" is not in the table,
// so "de" gives 0x0407; "C" matches nothing and gives 0x0409.
std::uint16_t LanguageIdOfLocale(std::string_view localeName) {
  // language[_TERRITORY][.codeset][@modifier]
  const std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
  // Without an underscore find returns npos and substr keeps everything, so the language equals
  // the name.
  const std::string_view language = name.substr(0, name.find('_'));
  return Lookup(name, Lookup(language, kEnglishUnitedStates));
}

}  // namespace brindvel
