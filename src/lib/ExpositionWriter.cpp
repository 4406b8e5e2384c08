#include "lib/ExpositionWriter.h"

#include <charconv>
#include <cmath>

#include "lib/TextFileEncoding.h"

namespace brindvel {
namespace {

// The length of the valid UTF-8 sequence at the start of the bytes, 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  std::uint32_t codePoint = 0;
  return brindvel::Utf8SequenceLength(bytes, codePoint);
}

std::string Escaped(std::string_view text, bool quotes) {
  std::string escaped;
  // The conversion leaves ASCII alone, and no byte of a longer sequence can equal a character
  // escaped here.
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
    // Bytes below 0x80 were accepted above, so this one always needs two bytes: a lone E4 becomes
    // C3 A4.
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
  // to_chars writes no terminating zero, so the end comes from result.ptr; the shortest form of a
  // double fits in 32 characters.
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
