#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindvel {

// Label names and values of one sample, in the order they are written.
using MetricLabels = std::vector<std::pair<std::string_view, std::string>>;

// Writes the Prometheus text exposition format, version 0.0.4. Every family begins with its
// "# HELP" and "# TYPE" lines; its samples follow it. Names come from the agent and are written as
// they are; help texts and label values may hold any byte and are escaped.
class ExpositionWriter {
 public:
  static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

  // type is "gauge", "counter" or "summary".
  void Family(std::string_view name, std::string_view type, std::string_view help);
  void Sample(std::string_view name, const MetricLabels& labels, std::int64_t value);
  void Sample(std::string_view name, const MetricLabels& labels, double value);

  const std::string& Text() const { return FText; }

 private:
  void SampleName(std::string_view name, const MetricLabels& labels);

  std::string FText;
};

// The text made valid UTF-8: valid sequences stay, any other byte is read as the Latin-1
// character of that number. (Agent texts are 8-bit; a scrape fails whole on invalid UTF-8.)
std::string Utf8Text(std::string_view bytes);

// A label value made of a name that the agent did not choose (a file name, a key of a file) that
// stays distinct from every other such name: valid UTF-8 sequences stay, a backslash becomes two
// and any other byte becomes \x and two lower-case hexadecimal digits.
std::string DistinctLabelText(std::string_view bytes);

// A label value with backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);
// A help text with backslash and line feed escaped.
std::string EscapeHelpText(std::string_view text);
// A sample value: the shortest text that reads back as the same double; NaN, +Inf and -Inf.
std::string SampleValueText(double value);

}  // namespace brindvel
