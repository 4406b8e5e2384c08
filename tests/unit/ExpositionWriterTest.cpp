/*
 * Checks the text page of metric families and the helpers that turn numbers and raw bytes into its
 * parts. The writer is fed in page order: a family first, which writes its HELP and TYPE lines,
 * then the samples under it, and Text() gives the whole page. The helpers are also run alone, over
 * tables of input and expected text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/ExpositionWriter.h"

namespace brindvel {
namespace {

TEST(ExpositionWriter, WritesFamiliesWithHelpTypeAndSamples) {
  ExpositionWriter writer;
  writer.Family("brindvel_drive_free_bytes", "gauge", "Free bytes \\ per drive\nof the graph.");
  // This is 2^53 + 1, which a double cannot hold: an integer sent through double would come out as
  // 9007199254740992.
  writer.Sample("brindvel_drive_free_bytes", {{"drive", "C:"}}, std::int64_t{9007199254740993});
  writer.Sample("brindvel_drive_free_bytes", {{"drive", "D:"}, {"label", "a\"b\\c\nd"}}, 0.25);
  writer.Family("brindvel_up", "gauge", "Always \"1\".");
  writer.Sample("brindvel_up", {}, std::int64_t{1});
  EXPECT_EQ(writer.Text(),
            "# HELP brindvel_drive_free_bytes Free bytes \\\\ per drive\\nof the graph.\n"
            "# TYPE brindvel_drive_free_bytes gauge\n"
            "brindvel_drive_free_bytes{drive=\"C:\"} 9007199254740993\n"
            "brindvel_drive_free_bytes{drive=\"D:\",label=\"a\\\"b\\\\c\\nd\"} 0.25\n"
            "# HELP brindvel_up Always \"1\".\n"
            "# TYPE brindvel_up gauge\n"
            "brindvel_up 1\n");
}

TEST(ExpositionWriter, SampleValuesReadBackExactly) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.0, "0"},
               {-1.5, "-1.5"},
               {0.1, "0.1"},
               {1e21, "1e+21"},
               {123456789.125, "123456789.125"},
               {std::numeric_limits<double>::infinity(), "+Inf"},
               {-std::numeric_limits<double>::infinity(), "-Inf"},
               {std::nan(""), "NaN"}};
  // Finite values take a short text that still reads back as the same double, so 0.1 is not
  // written as 0.10000000000000001.
  for (const auto& c : cases) EXPECT_EQ(SampleValueText(c.value), c.text);
}

TEST(ExpositionWriter, EightBitTextsBecomeValidUtf8) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"caf\xe9", "caf\xc3\xa9"},                                // an ANSI byte alone
      {"\xc3", "\xc3\x83"},                                      // a sequence cut short
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                          // an overlong form
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},              // a surrogate
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},  // past U+10FFFF
  };
  // A byte that belongs to no valid sequence becomes the code point of the same number: E9 gives
  // C3 A9, and the overlong C0 AF gives C3 80 C2 AF, byte by byte.
  for (const auto& c : cases) EXPECT_EQ(Utf8Text(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(EscapeLabelValue("d\xe9j\xe0 \"vu\""), "d\xc3\xa9j\xc3\xa0 \\\"vu\\\"");
}

TEST(ExpositionWriter, NamesStayDistinctAsLabelValues) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // UTF-8 stays
      {"\xe9t\xe9", "\\xe9t\\xe9"},                // a byte outside UTF-8 is spelt out
      {"\\xe9", "\\\\xe9"},                        // so a backslash is doubled
      {"\xc3", "\\xc3"},                           // a sequence cut short
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},         // a surrogate
      {"a\x01\x7f", "a\x01\x7f"},                  // control bytes are valid UTF-8
  };
  // Two different names must not end in one text. The byte E9 is spelt as four characters, so a
  // name that really holds those four gets its backslash doubled.
  for (const auto& c : cases) EXPECT_EQ(DistinctLabelText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace brindvel
