/*
 * Turns the bytes of a text file into UTF-16 by its byte-order mark, and UTF-16 into UTF-8. Each
 * piece given to the decoder joins the bytes held back before it; once the mark is settled, one of
 * two converters takes what is complete and the rest stays held. Decoding a whole file is the same
 * path with a single, last piece, so both ways give the same characters. Malformed input never
 * stops the work: it yields U+FFFD and raises a flag that is not lowered again.
 */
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

// Past U+FFFF the code point is split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
// upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
void AppendUtf16(std::uint32_t codePoint, std::u16string& text) {
  if (codePoint < 0x10000) {
    text += static_cast<char16_t>(codePoint);
    return;
  }
  codePoint -= 0x10000;
  text += static_cast<char16_t>(0xD800 + (codePoint >> 10));
  text += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
}

// Decodes what of the bytes forms whole characters, or all of them at the end: a cut sequence
// reads as malformed only then. Answers how many bytes were decoded.
std::size_t FromUtf8(std::string_view bytes, bool atEnd, std::u16string& text, bool& malformed) {
  // No sequence is longer than four bytes: with four at hand, a character is told as it would be
  // with the whole file.
  constexpr std::size_t kLongestSequence = 4;
  std::size_t used = 0;
  while (used < bytes.size() && (atEnd || bytes.size() - used >= kLongestSequence)) {
    std::uint32_t codePoint = 0;
    const std::size_t length = Utf8SequenceLength(bytes.substr(used), codePoint);
    if (length == 0) {
      text += kReplacement;
      malformed = true;
      // Skipping one byte, not the length the lead byte promised, keeps a good character that
      // follows: E2 82 41 gives two U+FFFD and then "A".
      ++used;
      continue;
    }
    AppendUtf16(codePoint, text);
    used += length;
  }
  return used;
}

// Code units are copied without a check of surrogates; an unpaired one shows up only in
// Utf8OfUtf16. An odd last byte stays undecoded until the next piece or the end.
std::size_t FromUtf16(std::string_view bytes, bool atEnd, TextEncoding encoding,
                      std::u16string& text, bool& malformed) {
  const bool bigEndian = encoding == TextEncoding::kUtf16BigEndian;
  std::size_t used = 0;
  for (; used + 1 < bytes.size(); used += 2) {
    const auto first = static_cast<unsigned char>(bytes[used]);
    const auto second = static_cast<unsigned char>(bytes[used + 1]);
    text += static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  // Half a character at the end.
  if (atEnd && used < bytes.size()) {
    text += kReplacement;
    malformed = true;
    ++used;
  }
  return used;
}

// Whether the bytes could still become a byte-order mark.
bool CouldBeMark(std::string_view bytes) {
  // An empty piece passes too, being a prefix of every mark, so the decision waits for real bytes.
  for (const std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    if (mark.starts_with(bytes)) return true;
  }
  return false;
}

}  // namespace

// The code point may be overwritten even when the answer is 0, so use it only with a length above
// 0.
std::size_t Utf8SequenceLength(std::string_view bytes, std::uint32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t lowest = 0;  // the smallest code point of that length, to refuse overlong forms
  // C0 and C1 could only begin overlong forms, and F5 upwards only values past U+10FFFF; these and
  // stray continuation bytes leave the length 0.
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
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
  // goes 0x2, 0x82, 0x20AC.
  codePoint = lead & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3FU);
  }
  // The lead byte alone does not rule these out: E0 80 80 gives 0, ED A0 80 gives D800, F4 90 80
  // 80 gives 0x110000.
  if (codePoint < lowest || codePoint > 0x10FFFF || IsHighSurrogate(codePoint) ||
      IsLowSurrogate(codePoint)) {
    return 0;
  }
  return length;
}

UnicodeText DecodeUnicodeFile(std::string_view bytes) {
  UnicodeFileDecoder decoder;
  UnicodeText decoded;
  std::string eightBit;
  // For a file without a mark the bytes land in eightBit and are dropped here; the caller learns
  // from the encoding to use its own.
  decoder.Take(bytes, true, decoded.text, eightBit);
  decoded.encoding = decoder.Encoding();
  decoded.malformed = decoder.Malformed();
  return decoded;
}

void UnicodeFileDecoder::Take(std::string_view bytes, bool atEnd, std::u16string& text,
                              std::string& eightBit) {
  if (FDecided && FEncoding == TextEncoding::kEightBit) {
    eightBit.append(bytes);
    return;
  }
  FHeld.append(bytes);
  if (!FDecided) {
    // Deciding on a lone EF or FF would take a marked file for 8-bit text when the first piece is
    // very short.
    if (!atEnd && FHeld.size() < 3 && CouldBeMark(FHeld)) return;
    FDecided = true;
    std::size_t mark = 0;
    if (FHeld.starts_with("\xEF\xBB\xBF")) {
      FEncoding = TextEncoding::kUtf8;
      mark = 3;
    } else if (FHeld.starts_with("\xFF\xFE")) {
      FEncoding = TextEncoding::kUtf16LittleEndian;
      mark = 2;
    } else if (FHeld.starts_with("\xFE\xFF")) {
      FEncoding = TextEncoding::kUtf16BigEndian;
      mark = 2;
    }
    FHeld.erase(0, mark);
  }
  std::size_t used = FHeld.size();
  if (FEncoding == TextEncoding::kEightBit) {
    eightBit.append(FHeld);
  } else if (FEncoding == TextEncoding::kUtf8) {
    used = FromUtf8(FHeld, atEnd, text, FMalformed);
  } else {
    used = FromUtf16(FHeld, atEnd, FEncoding, text, FMalformed);
  }
  // What stays is at most three bytes of UTF-8 or one of UTF-16, and nothing after the last piece.
  FHeld.erase(0, used);
}

std::string Utf8OfUtf16(std::u16string_view text, bool& malformed) {
  std::string utf8;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t codePoint = text[i];
    if (IsHighSurrogate(codePoint) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // The increment also steps over the low half, so the pair is read once: D83D DE00 gives
      // 0x10000 + 0xF400 + 0x200 = U+1F600.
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
