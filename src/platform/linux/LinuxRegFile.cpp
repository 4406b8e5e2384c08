#include "platform/linux/LinuxRegFile.h"

#include <cstdio>
#include <optional>
#include <unordered_map>

#include "lib/AsciiCase.h"
#include "lib/Trim.h"

namespace brindvel {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// Accepted when reading; FormatRegFile writes kHeader.
constexpr std::string_view kOldHeader = "REGEDIT4";

// The lines are views into the caller's text and hold only as long as it does. "a\nb" and "a\nb\n"
// both give two lines.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Files written with CR LF line ends are read too: a CR at the end is dropped like a blank.
    lines.push_back(Trim(text.substr(0, end), "\r"));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// 0 to 15, or -1 for any other character; callers test for -1 before they calculate.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiUpper(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text with the escapes \\ and \"; text starts after the opening quote and is left after
// the closing one. Empty when the quote is never closed.
std::optional<std::string> TakeQuoted(std::string_view& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return out;
    }
    // A backslash before any other character stands for itself, so "C:\temp" reads the same as
    // "C:\\temp".
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out += text[++i];
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

// Comma-separated two-digit hexadecimal bytes.
std::optional<std::string> ParseHexBytes(std::string_view text) {
  std::string bytes;
  text = Trim(text, "\r");
  while (!text.empty()) {
    std::string_view item = text.substr(0, text.find(','));
    // The last item has no comma after it, so the cut is held to what is left of the text.
    text.remove_prefix(std::min(text.size(), item.size() + 1));
    item = Trim(item, "\r");
    if (item.empty() && text.empty()) break;  // a trailing comma
    // An empty item between commas, as in "01,,02", is refused here, as is a single digit.
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) return std::nullopt;
    bytes += static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1]));
  }
  return bytes;
}

// Our texts are 8-bit: each UTF-16 code unit holds one byte. The terminating zero is dropped.
std::string FromUtf16(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The low byte comes first: 41 00 gives 0x41, while AC 20 gives 0x20AC, which does not fit in
    // a byte and becomes '?'.
    const unsigned unit = static_cast<unsigned char>(bytes[i]) |
                          static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    text += static_cast<char>(unit <= 0xFF ? unit : '?');
  }
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Puts back the terminating zero that FromUtf16 drops: "A" becomes 41 00 00 00, and an empty text
// 00 00.
std::string ToUtf16(const std::string& text) {
  std::string bytes;
  for (const char c : text) {
    bytes += c;
    bytes += '\0';
  }
  bytes.append(2, '\0');
  return bytes;
}

// Asked both when reading and when writing hex data, so the two agree on which types are
// converted; the bytes of other types are kept as they are.
bool IsUtf16Text(std::uint32_t type) {
  return type == reg::kSz || type == reg::kExpandSz;
}

// The data after "=": a quoted text, dword:, hex: or hex(N):. Empty for anything else.
std::optional<RegistryValue> ParseData(std::string_view data) {
  if (!data.empty() && data.front() == '"') {
    data.remove_prefix(1);
    auto text = TakeQuoted(data);
    if (!text) return std::nullopt;
    return RegistryValue{reg::kSz, std::move(*text)};
  }
  const std::size_t colon = data.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string kind = AsciiUpper(Trim(data.substr(0, colon), "\r"));
  const std::string_view rest = data.substr(colon + 1);
  if (kind == "DWORD") {
    const std::string_view digits = Trim(rest, "\r");
    // Eight digits fill 32 bits exactly, so the number below cannot overflow. 4e0 gives 4 * 256 +
    // 14 * 16 = 1248.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t number = 0;
    for (const char c : digits) {
      if (HexDigit(c) < 0) return std::nullopt;
      number = number * 16 + static_cast<std::uint32_t>(HexDigit(c));
    }
    return RegistryValue::Dword(number);
  }
  std::uint32_t type = reg::kBinary;
  // A length above 5 means at least one digit: "HEX(2)" has 6 characters, while "HEX()" has 5 and
  // is refused below.
  if (kind.size() > 5 && kind.compare(0, 4, "HEX(") == 0 && kind.back() == ')') {
    const std::string digits = kind.substr(4, kind.size() - 5);
    if (digits.size() > 8) return std::nullopt;
    type = 0;
    for (const char c : digits) {
      if (HexDigit(c) < 0) return std::nullopt;
      type = type * 16 + static_cast<std::uint32_t>(HexDigit(c));
    }
  } else if (kind != "HEX") {
    return std::nullopt;
  }
  auto bytes = ParseHexBytes(rest);
  if (!bytes) return std::nullopt;
  return RegistryValue{type, IsUtf16Text(type) ? FromUtf16(*bytes) : std::move(*bytes)};
}

// The file's keys and values as they are read, found by their folded names (AsciiUpper): a file
// costs one hash lookup per line, not a search through the names before it.
class RegFileBuilder {
 public:
  explicit RegFileBuilder(RegFile& file) : FFile(file) {}

  // A key named again, in any case, is the key named first.
  std::size_t KeyIndex(std::string_view path) {
    const auto [found, isNew] = FKeyByFoldedPath.try_emplace(AsciiUpper(path), FFile.keys.size());
    if (isNew) {
      FFile.keys.push_back({std::string(path), {}});
      FValueByFoldedName.emplace_back();
    }
    return found->second;
  }

  // A value named again in its key, in any case, keeps its first name and place and takes the
  // last data.
  void SetValue(std::size_t key, std::string name, RegistryValue value) {
    std::vector<RegFileValue>& values = FFile.keys[key].values;
    const auto [found, isNew] =
        FValueByFoldedName[key].try_emplace(AsciiUpper(name), values.size());
    if (isNew) {
      values.push_back({std::move(name), std::move(value)});
    } else {
      values[found->second].value = std::move(value);
    }
  }

 private:
  RegFile& FFile;
  std::unordered_map<std::string, std::size_t> FKeyByFoldedPath;
  std::vector<std::unordered_map<std::string, std::size_t>> FValueByFoldedName;  // per key
};

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string HexList(const std::string& bytes) {
  std::string out;
  char item[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the step through unsigned char, a byte such as FF could be widened as a negative
    // number and print as ffffffff. Four characters hold the comma, two digits and the closing
    // zero.
    std::snprintf(item, sizeof item, i == 0 ? "%02x" : ",%02x",
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    out += item;
  }
  return out;
}

std::string FormatData(const RegistryValue& value) {
  const std::string& data = value.data;
  char text[24];
  // A quoted text has no escape for a line end, and SplitLines would cut it there, so such a text
  // goes out as hex with its type number. The length 3 is given so that the leading zero counts as
  // a character to look for.
  if (value.type == reg::kSz &&
      data.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos) {
    return Quoted(data);
  }
  // A dword whose data is not four bytes long falls through to the hex form, which keeps its
  // bytes.
  if (value.type == reg::kDword && data.size() == 4) {
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(value.DwordNumber()));
    return text;
  }
  if (value.type == reg::kBinary) return "hex:" + HexList(data);
  std::snprintf(text, sizeof text, "hex(%x):", static_cast<unsigned>(value.type));
  return text + HexList(IsUtf16Text(value.type) ? ToUtf16(data) : data);
}

}  // namespace

std::string RegFileText(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.substr(0, 2) != "\xFF\xFE") return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(bytes[i]) |
                          static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    text += static_cast<char>(unit <= 0xFF ? unit : '?');
  }
  return text;
}

RegFile ParseRegFile(std::string_view text, RegFileProblem* firstProblem) {
  RegFile file;
  RegFileBuilder builder(file);
  const std::vector<std::string_view> lines = SplitLines(text);
  constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);
  std::size_t current = kNoKey;  // index of the key that values go to
  if (firstProblem != nullptr) *firstProblem = {};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    const std::size_t lineNumber = i + 1;
    const auto unread = [&](const char* expected) {
      if (firstProblem != nullptr && firstProblem->line == 0)
        *firstProblem = {lineNumber, expected};
    };
    if (line.empty() || line.front() == ';' || line == kHeader || line == kOldHeader) continue;
    if (line.front() == '[') {
      const std::size_t close = line.rfind(']');
      current = kNoKey;
      // "[-key]" deletes a key on import; a stored file has nothing to delete.
      if (close == std::string_view::npos || close < 2) {
        unread("a key name in brackets, such as [HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]");
      } else if (line[1] == '-') {
        unread("a key to keep: [-name] deletes a key on import and has no meaning here");
      } else {
        current = builder.KeyIndex(line.substr(1, close - 1));
      }
      continue;
    }
    if (line.front() != '"' && line.front() != '@') {
      unread("a key name in brackets, a value such as \"name\"=\"text\", or a comment after ;");
      continue;
    }
    if (current == kNoKey) {
      unread("a key name in brackets before the first value");
      continue;
    }
    std::string name;
    line.remove_prefix(1);
    if (lines[i].front() == '"') {
      auto quoted = TakeQuoted(line);
      if (!quoted) {
        unread("a value name closed by a quote");
        continue;
      }
      name = std::move(*quoted);
    }
    line = TrimLeft(line);
    if (line.empty() || line.front() != '=') {
      unread("= after the value name");
      continue;
    }
    line = TrimLeft(line.substr(1));
    // Long hex lists go on over lines that end in a backslash.
    std::string data(line);
    while (!data.empty() && data.back() == '\\' && i + 1 < lines.size()) {
      data.pop_back();
      data += lines[++i];
    }
    if (auto value = ParseData(data)) {
      builder.SetValue(current, std::move(name), std::move(*value));
    } else {
      unread(
          "data such as \"text\", dword:000004e0 (at most 8 hexadecimal digits), hex:01,02 "
          "or hex(2):41,00,00,00");
    }
  }
  return file;
}

// A key without values still gets its section, so it is there again when the text is read back.
std::string FormatRegFile(const RegFile& file) {
  std::string text(kHeader);
  text += "\n";
  for (const RegFileKey& key : file.keys) {
    text += "\n[" + key.path + "]\n";
    for (const RegFileValue& value : key.values) {
      text += (value.name.empty() ? std::string("@") : Quoted(value.name)) + "=" +
              FormatData(value.value) + "\n";
    }
  }
  return text;
}

}  // namespace brindvel
