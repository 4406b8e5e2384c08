#include "lib/ExpositionWriter.h"

#include <charconv>
#include <cmath>

namespace brindvel {
namespace {

// The length of the valid UTF-8 sequence at the start of the bytes, 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  unsigned lowest = 0;  // the smallest code point of that length, to refuse overlong forms
  if (lead < 0x80) return 1;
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
  unsigned codePoint = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < lowest || codePoint > 0x10FFFF || surrogate) return 0;
  return length;
}

std::string Escaped(std::string_view text, bool quotes) {
  std::string escaped;
  for (const char c : Utf8Text(text)) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '"' && quotes) {
      escaped += "\\\"";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string Utf8Text(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    if (length > 0) {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<unsigned char>(bytes[0]);
    text += static_cast<char>(0xC0 | (byte >> 6));
    text += static_cast<char>(0x80 | (byte & 0x3F));
    bytes.remove_prefix(1);
  }
  return text;
}

std::string DistinctLabelText(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    if (bytes[0] == '\\') {
      text += "\\\\";
    } else if (length > 0) {
      text.append(bytes.substr(0, length));
    } else {
      const auto byte = static_cast<unsigned char>(bytes[0]);
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
    bytes.remove_prefix(length > 0 ? length : 1);
  }
  return text;
}

std::string EscapeLabelValue(std::string_view value) {
  return Escaped(value, true);
}

std::string EscapeHelpText(std::string_view text) {
  return Escaped(text, false);
}

std::string SampleValueText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

void ExpositionWriter::Family(std::string_view name, std::string_view type, std::string_view help) {
  FText.append("# HELP ").append(name).append(" ").append(EscapeHelpText(help)).append("\n");
  FText.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void ExpositionWriter::SampleName(std::string_view name, const MetricLabels& labels) {
  FText.append(name);
  if (labels.empty()) return;
  FText += '{';
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) FText += ',';
    FText.append(labels[i].first).append("=\"").append(EscapeLabelValue(labels[i].second));
    FText += '"';
  }
  FText += '}';
}

void ExpositionWriter::Sample(std::string_view name, const MetricLabels& labels,
                              std::int64_t value) {
  SampleName(name, labels);
  FText.append(" ").append(std::to_string(value)).append("\n");
}

void ExpositionWriter::Sample(std::string_view name, const MetricLabels& labels, double value) {
  SampleName(name, labels);
  FText.append(" ").append(SampleValueText(value)).append("\n");
}

}  // namespace brindvel
