#include "lib/IniFile.h"

#include "lib/AsciiCase.h"
#include "lib/Trim.h"

namespace brindvel {
namespace {

std::string_view StripQuotes(std::string_view value) {
  // The size check keeps a lone quote, which is both first and last character, from being
  // stripped.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Splits at CR LF, LF or CR.
std::vector<std::string_view> Lines(std::string_view contents) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (contents[i] != '\r' && contents[i] != '\n') continue;
    lines.push_back(contents.substr(start, i - start));
    if (contents[i] == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A line end at the very end adds no empty last line.
  if (start < contents.size()) lines.push_back(contents.substr(start));
  return lines;
}

}  // namespace

IniFile IniFile::Parse(std::string_view contents) {
  IniFile file;
  // Keys before the first section header, and those of a repeated section, are read by nobody.
  Section* current = nullptr;
  Section ignored;
  for (std::string_view line : Lines(contents)) {
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      const std::string_view name =
          Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      const auto [index, isNew] =
          file.FSectionByFoldedName.try_emplace(AsciiUpper(name), file.FSections.size());
      if (isNew) {
        file.FSections.push_back(Section{std::string(name), {}, {}});
        current = &file.FSections.back();
      } else {
        ignored.entries.clear();
        ignored.entryByFoldedKey.clear();
        current = &ignored;
      }
      continue;
    }
    const std::size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = StripQuotes(Trim(line.substr(equals + 1)));
    if (current->entryByFoldedKey.try_emplace(AsciiUpper(key), current->entries.size()).second) {
      current->entries.push_back(
          Entry{std::string(key), std::string(value.substr(0, kMaxValueLength))});
    }
  }
  return file;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  const auto found = FSectionByFoldedName.find(AsciiUpper(name));
  return found == FSectionByFoldedName.end() ? nullptr : &FSections[found->second];
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  const auto entry = found->entryByFoldedKey.find(AsciiUpper(key));
  if (entry == found->entryByFoldedKey.end()) return std::nullopt;
  return found->entries[entry->second].value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                const std::string& defaultValue) const {
  return Value(section, key).value_or(defaultValue);
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* found = FindSection(section)) {
    for (const Entry& entry : found->entries) keys.push_back(entry.key);
  }
  return keys;
}

}  // namespace brindvel
