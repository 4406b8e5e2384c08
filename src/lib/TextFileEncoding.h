#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindvel {

// How a text file saved by a Windows tool says what it holds: a byte-order mark for UTF-8 or
// UTF-16 in either byte order; a file without one is 8-bit text, taken byte for byte.
enum class TextEncoding { kEightBit, kUtf8, kUtf16LittleEndian, kUtf16BigEndian };

struct UnicodeText {
  TextEncoding encoding = TextEncoding::kEightBit;
  std::u16string text;     // after the mark; empty for 8-bit text
  bool malformed = false;  // a byte sequence that is no character read as U+FFFD
};

// The length of the valid UTF-8 sequence at the start of the bytes (not empty), with its code
// point; 0 when there is none (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view bytes, std::uint32_t& codePoint);

// The file's characters as UTF-16 when its byte-order mark names a Unicode encoding.
UnicodeText DecodeUnicodeFile(std::string_view bytes);

// The same decoding of a file taken in pieces as it is read: the characters come out as they
// complete, the bytes of one cut by a piece's end wait for the next piece, and the whole comes
// out as DecodeUnicodeFile makes it.
class UnicodeFileDecoder {
 public:
  // The next bytes of the file; atEnd: the last. Appends the characters complete so far to text,
  // or for a file without a mark its bytes as they are to eightBit.
  void Take(std::string_view bytes, bool atEnd, std::u16string& text, std::string& eightBit);
  // Known once three bytes, or the end, have been taken.
  TextEncoding Encoding() const { return FEncoding; }
  bool Malformed() const { return FMalformed; }

 private:
  std::string FHeld;  // taken and not decoded yet: a mark still undecided, or a character cut
  bool FDecided = false;
  TextEncoding FEncoding = TextEncoding::kEightBit;
  bool FMalformed = false;
};

// The text in UTF-8; an unpaired surrogate becomes U+FFFD and sets malformed.
std::string Utf8OfUtf16(std::u16string_view text, bool& malformed);

}  // namespace brindvel
