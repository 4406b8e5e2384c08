/*
 * Checks how raw file bytes become UTF-8. Each table row goes through DecodeUnicodeFile, which
 * names the encoding and gives UTF-16, and then through Utf8OfUtf16. The UTF-16 inputs come from a
 * helper that writes the mark and orders the bytes.
 */
#include <gtest/gtest.h>

#include "lib/TextFileEncoding.h"

namespace brindvel {
namespace {

// Each text in UTF-16, little or big endian, with its mark.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // The braces build a string of exactly two characters, so zero bytes are kept: 'a' gives 61 00
    // in little endian and 00 61 in big endian.
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

TEST(TextFileEncoding, MarksNameTheEncodingAndTheTextBecomesUtf8) {
  const std::u16string text = u"[PerfData]\r\nfr\u00e9e=\\M\u00e9moire\\Octets\r\n\U0001F600";
  // Split before the e because a hex escape takes in every hex digit that follows it.
  const std::string utf8 =
      "[PerfData]\r\nfr\xc3\xa9"
      "e=\\M\xc3\xa9moire\\Octets\r\n\xf0\x9f\x98\x80";
  const struct {
    std::string bytes;
    TextEncoding encoding;
    std::string text;  // as UTF-8
    bool malformed;
  } cases[] = {
      {"plain \xe9", TextEncoding::kEightBit, "", false},
      {"", TextEncoding::kEightBit, "", false},
      {"\xEF\xBB\xBF" + utf8, TextEncoding::kUtf8, utf8, false},
      {Utf16(text, false), TextEncoding::kUtf16LittleEndian, utf8, false},
      {Utf16(text, true), TextEncoding::kUtf16BigEndian, utf8, false},
      {"\xFF\xFE", TextEncoding::kUtf16LittleEndian, "", false},
      // Faults read as U+FFFD: a stray byte after a UTF-8 mark, half a unit, a lone surrogate.
      {"\xEF\xBB\xBF"
       "a\xe9",
       TextEncoding::kUtf8, "a\xef\xbf\xbd", true},
      {"\xFF\xFE"
       "a",
       TextEncoding::kUtf16LittleEndian, "\xef\xbf\xbd", true},
      {Utf16(u"a\xD800"
             "b",
             false),
       TextEncoding::kUtf16LittleEndian,
       "a\xef\xbf\xbd"
       "b",
       true},
      {Utf16(u"\xDC00", true), TextEncoding::kUtf16BigEndian, "\xef\xbf\xbd", true},
  };
  for (const auto& c : cases) {
    const UnicodeText decoded = DecodeUnicodeFile(c.bytes);
    EXPECT_EQ(decoded.encoding, c.encoding) << c.bytes;
    // Copied from the const result, handed to the conversion and compared only after it, so the
    // flag covers both steps.
    bool malformed = decoded.malformed;
    EXPECT_EQ(Utf8OfUtf16(decoded.text, malformed), c.text) << c.bytes;
    EXPECT_EQ(malformed, c.malformed) << c.bytes;
  }
}

}  // namespace
}  // namespace brindvel
