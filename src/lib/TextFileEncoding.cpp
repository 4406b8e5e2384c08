#include "lib/TextFileEncoding.h"

namespace brindvel {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(std::uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf16(std::uint32_t codePoint, std::u16string& text) {
  if (codePoint < 0x10000) {
    text += static_cast<char16_t>(codePoint);
    return;
  }
  codePoint -= 0x10000;
  text += static_cast<char16_t>(0xD800 + (codePoint >> 10));
  text += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
}

UnicodeText FromUtf8(std::string_view bytes) {
  UnicodeText decoded{TextEncoding::kUtf8, {}, false};
  while (!bytes.empty()) {
    std::uint32_t codePoint = 0;
    const std::size_t length = Utf8SequenceLength(bytes, codePoint);
    if (length == 0) {
      decoded.text += kReplacement;
      decoded.malformed = true;
      bytes.remove_prefix(1);
      continue;
    }
    AppendUtf16(codePoint, decoded.text);
    bytes.remove_prefix(length);
  }
  return decoded;
}

UnicodeText FromUtf16(std::string_view bytes, TextEncoding encoding) {
  UnicodeText decoded{encoding, {}, false};
  const bool bigEndian = encoding == TextEncoding::kUtf16BigEndian;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    decoded.text +=
        static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  // Half a character at the end.
  if (bytes.size() % 2 != 0) {
    decoded.text += kReplacement;
    decoded.malformed = true;
  }
  return decoded;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view bytes, std::uint32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t lowest = 0;  // the smallest code point of that length, to refuse overlong forms
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    lowest = 0x10000;
  }
  if (length == 0 || bytes.size() < length) return 0;
  codePoint = lead & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3FU);
  }
  if (codePoint < lowest || codePoint > 0x10FFFF || IsHighSurrogate(codePoint) ||
      IsLowSurrogate(codePoint)) {
    return 0;
  }
  return length;
}

UnicodeText DecodeUnicodeFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return FromUtf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) {
    return FromUtf16(bytes.substr(2), TextEncoding::kUtf16LittleEndian);
  }
  if (bytes.starts_with("\xFE\xFF"))
    return FromUtf16(bytes.substr(2), TextEncoding::kUtf16BigEndian);
  return {};
}

std::string Utf8OfUtf16(std::u16string_view text, bool& malformed) {
  std::string utf8;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t codePoint = text[i];
    if (IsHighSurrogate(codePoint) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[++i] - 0xDC00U);
    } else if (IsHighSurrogate(codePoint) || IsLowSurrogate(codePoint)) {
      codePoint = kReplacement;
      malformed = true;
    }
    if (codePoint < 0x80) {
      utf8 += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
      utf8 += static_cast<char>(0xC0 | (codePoint >> 6));
      utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (codePoint >> 12));
      utf8 += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (codePoint >> 18));
      utf8 += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
  }
  return utf8;
}

}  // namespace brindvel
