/*
 * Checks the reading and writing of registry export text: RegFileText turns the file's bytes into
 * 8-bit text, ParseRegFile turns that into keys with typed values, and FormatRegFile writes them
 * out again. Parsing keeps what it can read and skips the rest, and a caller that passes a
 * RegFileProblem learns the first line that could not be read. Values are held as raw bytes with a
 * type, so the tests compare bytes, giving an explicit length where a zero byte is part of the
 * data.
 */
#include <gtest/gtest.h>

#include <random>

#include "lib/AsciiCase.h"
#include "platform/linux/LinuxRegFile.h"

namespace brindvel {
namespace {

// Looks a value up without regard to case and returns the first match, or null if there is none.
// The pointer leads into file and is valid only as long as file lives and its lists stay
// unchanged.
const RegistryValue* Find(const RegFile& file, std::string_view key, std::string_view name) {
  for (const RegFileKey& k : file.keys) {
    if (!SameIgnoringAsciiCase(k.path, key)) continue;
    for (const RegFileValue& v : k.values) {
      if (SameIgnoringAsciiCase(v.name, name)) return &v.value;
    }
  }
  return nullptr;
}

TEST(RegistryValue, ADwordIsFourBytesLeastSignificantFirst) {
  EXPECT_EQ(RegistryValue::Dword(0x12345678).data, "\x78\x56\x34\x12");
  EXPECT_EQ(RegistryValue::Dword(0xFFFFFFFF).DwordNumber(), 0xFFFFFFFFu);
  // Data shorter than four bytes reads as if the missing high bytes were zero: 01 02 gives 0x0201,
  // which is 513.
  EXPECT_EQ((RegistryValue{reg::kDword, "\x01\x02"}).DwordNumber(), 0x0201u);
  EXPECT_EQ((RegistryValue{reg::kDword, ""}).DwordNumber(), 0u);
}

TEST(RegFile, ReadsAnExportInWindowsSyntax) {
  const RegFile file = ParseRegFile(
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\r\n"
      "\"port\"=dword:000004e0\r\n"
      "\"password\"=\"Pl\\\"im\\\\\"\r\n"
      "\"Path\"=hex(2):2f,00,76,00,61,00,\\\r\n"
      "  72,00,00,00\r\n"
      "\"Blob\"=hex:01,ff\r\n"
      "@=\"default\"\r\n");
  ASSERT_EQ(file.keys.size(), 1u);
  const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params";
  // The export writes the number with its highest digits first, 000004e0 for 1248, but the data
  // holds the lowest byte first.
  EXPECT_EQ(Find(file, key, "PORT")->data, std::string("\xe0\x04\0\0", 4));
  EXPECT_EQ(Find(file, key, "port")->type, reg::kDword);
  EXPECT_EQ(Find(file, key, "password")->data, "Pl\"im\\");
  EXPECT_EQ(Find(file, key, "password")->type, reg::kSz);
  // The hex(2) bytes are UTF-16 and run on over the line that ends in a backslash. They are stored
  // as 8-bit text without the closing zero unit, so ten bytes become the four of "/var".
  EXPECT_EQ(Find(file, key, "path")->data, "/var");
  EXPECT_EQ(Find(file, key, "path")->type, reg::kExpandSz);
  // Plain hex data is kept byte for byte, with no change of encoding.
  EXPECT_EQ(Find(file, key, "Blob")->data, "\x01\xff");
  EXPECT_EQ(Find(file, key, "Blob")->type, reg::kBinary);
  // The default value, written as @, is stored under an empty name.
  EXPECT_EQ(Find(file, key, "")->data, "default");
}

TEST(RegFile, TakesTheTextOfAnExportInUtf16OrWithAUtf8Mark) {
  const std::string text = "Windows Registry Editor Version 5.00\r\n[K]\r\n\"a\"=\"\xe9\"\r\n";
  std::string utf16 = "\xFF\xFE";
  // Adding a zero byte to each character gives its UTF-16 unit, also for the E9 byte, because the
  // first 256 code points match Latin-1.
  for (const char c : text) utf16 += std::string{c, '\0'};
  // A code unit above 0xFF has no 8-bit byte: it reads as '?'.
  utf16 += std::string("\x20\x20", 2);
  EXPECT_EQ(RegFileText(utf16), text + "?");
  // Only the mark is removed; the bytes after it stay as they are, even an E9 that is not valid
  // UTF-8 by itself.
  EXPECT_EQ(RegFileText("\xEF\xBB\xBF" + text), text);
  EXPECT_EQ(RegFileText(text), text);
  // The parsed file is a temporary that lives until the end of this statement, so the pointer from
  // Find is still good during the comparison.
  EXPECT_EQ(Find(ParseRegFile(RegFileText(utf16)), "K", "a")->data, "\xe9");
}

TEST(RegFile, WritesWhatItReadsBack) {
  // The values are ones a simple quoted or dword form could not carry: line breaks and a zero byte
  // inside text, a dword of two bytes that must not come back as four, a type given only by its
  // number, and an unnamed value. The second key has no values and must still come back.
  RegFile file;
  file.keys.push_back({"HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params",
                       {{"port", RegistryValue::Dword(0x12345678)},
                        {"password", {reg::kSz, "a\"b\\c"}},
                        {"Path", {reg::kExpandSz, "/srv/\xe9t\xe9"}},
                        {"Lines", {reg::kSz, std::string("one\ntwo\0three", 13)}},
                        {"Short", {reg::kDword, "\x01\x02"}},
                        {"Bytes", {reg::kBinary, std::string("\0\x7f\x80", 3)}},
                        {"Multi", {7, std::string("a\0b\0\0", 5)}},
                        {"", {reg::kSz, ""}}}});
  file.keys.push_back({"HKEY_LOCAL_MACHINE\\Software\\Other", {}});
  const std::string text = FormatRegFile(file);
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
  EXPECT_NE(text.find("\"port\"=dword:12345678\n"), std::string::npos);
  EXPECT_NE(text.find("\"password\"=\"a\\\"b\\\\c\"\n"), std::string::npos);
  // Expandable text is written as UTF-16 bytes, so "/s" begins as 2f,00,73,00.
  EXPECT_NE(text.find("\"Path\"=hex(2):2f,00,73,00"), std::string::npos);

  const RegFile back = ParseRegFile(text);
  // Stops the test when the counts differ, since the loop below uses the same index in both files.
  ASSERT_EQ(back.keys.size(), file.keys.size());
  for (std::size_t k = 0; k < file.keys.size(); ++k) {
    EXPECT_EQ(back.keys[k].path, file.keys[k].path);
    ASSERT_EQ(back.keys[k].values.size(), file.keys[k].values.size());
    for (std::size_t v = 0; v < file.keys[k].values.size(); ++v) {
      EXPECT_EQ(back.keys[k].values[v].name, file.keys[k].values[v].name);
      EXPECT_EQ(back.keys[k].values[v].value.type, file.keys[k].values[v].value.type);
      EXPECT_EQ(back.keys[k].values[v].value.data, file.keys[k].values[v].value.data);
    }
  }
}

TEST(RegFile, KeepsWhatItUnderstandsOfOddInput) {
  const RegFile file = ParseRegFile(
      "\"orphan\"=\"before any key\"\n"
      "[HKEY_LOCAL_MACHINE\\A]\n"
      "\"good\"=dword:1\n"
      "\"toolong\"=dword:123456789\n"
      "\"badhex\"=hex:1,zz\n"
      "\"unclosed\"=\"text\n"
      "\"noequals\" dword:1\n"
      "; a comment\n"
      "garbage line\n"
      "[-HKEY_LOCAL_MACHINE\\Deleted]\n"
      "\"lost\"=dword:2\n"
      "[hkey_local_machine\\a]\n"
      "\"GOOD\"=dword:3\n"
      "[unclosed key\n");
  // The key marked for deletion is not added, and the value under it is dropped instead of landing
  // in the key before it.
  ASSERT_EQ(file.keys.size(), 1u);
  // Of the lines that go wrong, none leaves a partial value behind; nine hex digits, for example,
  // are too many for a dword.
  ASSERT_EQ(file.keys[0].values.size(), 1u);
  // Sections and values that differ only in case are one; the later value wins.
  EXPECT_EQ(file.keys[0].values[0].value.data, RegistryValue::Dword(3).data);
  EXPECT_TRUE(ParseRegFile("").keys.empty());
}

TEST(RegFile, ManyValuesKeepTheirFirstNameAndPlaceAndTakeTheLastData) {
  constexpr int kValues = 40000;
  std::string text = "[HKEY_LOCAL_MACHINE\\A]\n";
  for (int i = 0; i < kValues; ++i) text += "\"v" + std::to_string(i) + "\"=dword:1\n";
  text += "[hkey_local_machine\\a]\n";
  // Names each value a second time in the other case, so all 40000 lines have to find their
  // earlier entry instead of adding one.
  for (int i = 0; i < kValues; ++i) text += "\"V" + std::to_string(i) + "\"=dword:2\n";
  const RegFile file = ParseRegFile(text);
  ASSERT_EQ(file.keys.size(), 1u);
  ASSERT_EQ(file.keys[0].values.size(), static_cast<std::size_t>(kValues));
  // Checks a sample of 41 values spread over the whole list.
  for (int i = 0; i < kValues; i += 997) {
    const RegFileValue& value = file.keys[0].values[static_cast<std::size_t>(i)];
    EXPECT_EQ(value.name, "v" + std::to_string(i));
    EXPECT_EQ(value.value.data, RegistryValue::Dword(2).data);
  }
}

TEST(RegFile, TellsTheFirstLineItCannotRead) {
  // These four lines can all be read, so the line under test that follows them is number 5.
  const std::string head =
      "Windows Registry Editor Version 5.00\r\n\r\n; comment\r\n[HKEY_LOCAL_MACHINE\\A]\r\n";
  const struct {
    std::string text;
    // Lines count from 1, and 0 means that the whole text could be read. A line that deletes a key
    // is reported too, although parsing goes on after it.
    std::size_t line;
  } cases[] = {
      {head + "\"port\"=dword:000004e0\r\n@=\"x\"\r\n\"Path\"=hex(2):2f,00,\\\r\n  00,00\r\n", 0},
      {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"b\"\n", 0},
      {head + "\"password\"=\"unclosed\r\n\"port\"=dword:1\r\n", 5},
      {head + "\"port\"=dword:123456789\r\n", 5},
      {head + "\"port\" dword:1\r\n", 5},
      {head + "\"Path\"=hex(2):2f,zz\r\n", 5},
      {head + "\"noname=\"x\"\r\n", 5},
      {head + "port=dword:1\r\n", 5},
      {"\"orphan\"=\"before any key\"\n[HKEY_LOCAL_MACHINE\\A]\n", 1},
      {"[HKEY_LOCAL_MACHINE\\A]\n[-HKEY_LOCAL_MACHINE\\B]\n", 2},
      {"[unclosed key\n", 1},
      {"Windows Registry Editor Version 4.00\n", 1},
  };
  for (const auto& c : cases) {
    // Starts with values that no case expects, so the checks also show that a readable text clears
    // both fields.
    RegFileProblem problem{99, "x"};
    ParseRegFile(c.text, &problem);
    EXPECT_EQ(problem.line, c.line) << c.text;
    // What the line should have been is said whenever a line cannot be read.
    EXPECT_EQ(problem.expected.empty(), c.line == 0) << c.text;
  }
}

TEST(RegFile, NeverFailsOnArbitraryBytes) {
  // The fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 random(1248);
  const std::string alphabet = "[]\"\\=@:,;hexdword(2)0a\r\n \t\xff";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 200);
    for (int i = 0; i < length; ++i) {
      // Even rounds draw from characters of the file's syntax and so come closer to real sections
      // and values; odd rounds take any byte.
      text += round % 2 == 0 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
    }
    const RegFile file = ParseRegFile(text);
    // Whatever was read is written in a form that reads back the same.
    const std::string once = FormatRegFile(file);
    // The comparison starts from the first written form, not from the random text, because parsing
    // may already have dropped parts of that.
    EXPECT_EQ(FormatRegFile(ParseRegFile(once)), once);
  }
}

}  // namespace
}  // namespace brindvel
