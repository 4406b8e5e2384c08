#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brindvel {

// An ini file read by the rules of the system's profile-file reader: section and key names match
// without regard to case, lines beginning with ";" are comments, blanks around keys and values are
// dropped, one pair of surrounding quotes is stripped, the first of duplicate keys (and sections)
// wins, and only the first 2047 characters of a value are seen. A line without "=" is no key.
class IniFile {
 public:
  static constexpr std::size_t kMaxValueLength = 2047;

  // Contents as 8-bit text with CR LF, LF or CR line ends; empty contents give an empty file.
  static IniFile Parse(std::string_view contents);

  // Empty when the section or the key is missing; a key with an empty value gives "".
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& defaultValue) const;
  // The section's key names in file order, each once; empty when the section is missing.
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  // Names are looked up by their folded form (AsciiUpper), so reading a file costs a hash lookup
  // per line, not a search through the names before it.
  struct Section {
    std::string name;
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> entryByFoldedKey;
  };

  const Section* FindSection(std::string_view name) const;

  std::vector<Section> FSections;
  std::unordered_map<std::string, std::size_t> FSectionByFoldedName;
};

}  // namespace brindvel
