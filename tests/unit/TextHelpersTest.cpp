/*
 * Pins down the small text rules that settings and messages depend on: splitting fields, reading
 * integers, reading INI text, matching wildcards and defusing percent signs. The tests share no
 * state, and most run a table of inputs against expected results. The INI tests instead parse one
 * text and query it repeatedly, so a single input shows how duplicates, letter case and line ends
 * act together.
 */
#include <gtest/gtest.h>

#include "lib/EventText.h"
#include "lib/IniFile.h"
#include "lib/IntegerField.h"
#include "lib/SplitFields.h"
#include "lib/Wildcard.h"

namespace brindvel {
namespace {

TEST(SplitFields, KeepsEveryEmptyFieldAndNeverTrims) {
  struct Case {
    std::string line;
    char separator;
    TFieldList fields;
  };
  // A line with n separators gives n + 1 fields, so an empty line gives one empty field, not none.
  const Case cases[] = {
      {"", '&', {""}},
      {"&", '&', {"", ""}},
      {"&a", '&', {"", "a"}},
      {"a&", '&', {"a", ""}},
      {"a&&b", '&', {"a", "", "b"}},
      {" pw & 1 ", '&', {" pw ", " 1 "}},
      {"fetch  df", ' ', {"fetch", "", "df"}},
      {"no separator", '&', {"no separator"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitFields(c.line, c.separator), c.fields) << c.line;
}

TEST(SplitFields, ManySeparatorsGiveFieldsInOrder) {
  std::string line;
  for (int i = 0; i < 26; ++i) line += (i ? "&" : "") + std::to_string(i);
  const TFieldList fields = SplitFields(line, '&');
  // Asserted, not expected, because the loop below indexes all 26 fields.
  ASSERT_EQ(fields.size(), 26u);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(fields[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST(IntegerField, ReadsSigned32BitNumbersOrGivesTheDefault) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // The default -99 is no row's real number, so it marks a refusal. Hexadecimal may fill all 32
  // bits, so $FFFFFFFF reads as -1, while decimal 2147483648 is out of range. Spaces may lead but
  // not trail, and a leading tab is refused.
  const Case cases[] = {
      {"2", 2},
      {" 2", 2},
      {"  +7", 7},
      {"-1", -1},
      {"$A", 10},
      {"x1f", 31},
      {"X1F", 31},
      {"0x10", 16},
      {"0X10", 16},
      {"-$A", -10},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", -99},
      {"-2147483649", -99},
      {"2 ", -99},
      {"1\r\n", -99},
      {"", -99},
      {"abc", -99},
      {"+", -99},
      {"$", -99},
      {"0x", -99},
      {"$100000000", -99},
      {"1.5", -99},
      {"\t3", -99},
      {"007", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(IntegerFieldOr(c.text, -99), c.value) << c.text;
}

TEST(IniFile, FollowsTheProfileReaderRules) {
  // Lines here end in CR LF, LF or a lone CR, and all three must be accepted. [0X0407] equals
  // [0x0407] when case is ignored, so it counts as a repeat and its key is not read.
  const IniFile ini = IniFile::Parse(
      "; a comment\r\n"
      "[0x0407]\r\n"
      "  Cpu Key =  \\Prozessor(_Total)\\Prozessorzeit (%)  \r\n"
      "quoted=\"  spaced  \"\n"
      "single='x'\n"
      "cpu key=second value loses\n"
      ";commented=no\n"
      "no equals sign here\n"
      "empty=\n"
      "[other]\r"
      "key=other section\r"
      "[0X0407]\n"
      "late=repeated section is not read\n");
  EXPECT_EQ(ini.Value("0x0407", "CPU KEY"), "\\Prozessor(_Total)\\Prozessorzeit (%)");
  EXPECT_EQ(ini.Value("0X0407", "quoted"), "  spaced  ");
  EXPECT_EQ(ini.Value("0x0407", "single"), "x");
  // A key with nothing after the equals sign is present and empty, unlike an absent key, which
  // gives nullopt.
  EXPECT_EQ(ini.Value("0x0407", "empty"), "");
  EXPECT_EQ(ini.Value("0x0407", "commented"), std::nullopt);
  EXPECT_EQ(ini.Value("0x0407", "late"), std::nullopt);
  EXPECT_EQ(ini.Value("OTHER", "key"), "other section");
  EXPECT_EQ(ini.Value("missing", "key"), std::nullopt);
  EXPECT_EQ(ini.ReadString("0x0407", "absent", "default"), "default");
  // Keys come in file order, spelled as first given, and the repeated "cpu key" adds no second
  // entry.
  EXPECT_EQ(ini.Keys("0x0407"), (std::vector<std::string>{"Cpu Key", "quoted", "single", "empty"}));
}

TEST(IniFile, SeesOnlyThe2047FirstCharactersOfAValue) {
  const IniFile ini = IniFile::Parse("[s]\nk=" + std::string(3000, 'v') + "\n");
  EXPECT_EQ(ini.Value("s", "k"), std::string(2047, 'v'));
}

TEST(IniFile, ManyKeysKeepFileOrderAndTheFirstOfEachName) {
  constexpr int kKeys = 40000;
  std::string text = "[PerfData]\n";
  for (int i = 0; i < kKeys; ++i) text += "k" + std::to_string(i) + "=first\n";
  // Every name again, in other letters, far from where it was first given.
  for (int i = 0; i < kKeys; ++i) text += "K" + std::to_string(i) + "=later\n";
  text += "[perfdata]\nk0=repeated section\n";
  const IniFile ini = IniFile::Parse(text);
  const std::vector<std::string> keys = ini.Keys("PERFDATA");
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kKeys));
  // The step of 997 samples 41 keys, from k0 to k39880. Index 0 also shows that the repeated
  // section does not replace k0.
  for (int i = 0; i < kKeys; i += 997) {
    EXPECT_EQ(keys[static_cast<std::size_t>(i)], "k" + std::to_string(i));
    EXPECT_EQ(ini.Value("perfdata", "K" + std::to_string(i)), "first");
  }
}

TEST(Wildcard, StarAndQuestionMarkOnly) {
  // The pattern must cover the whole name: *a*b matches xxaxxb but not xxaxxbx. A star may match
  // nothing, so in **? the question mark takes the x. Brackets are plain characters and letter
  // case counts.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"*", "anything", true},   {"*", "", true},
      {"*.log", "a.log", true},  {"*.log", "a.log.1", false},
      {"a?c", "abc", true},      {"a?c", "ac", false},
      {"*a*b", "xxaxxb", true},  {"*a*b", "xxaxxbx", false},
      {"[ab]", "[ab]", true},    {"[ab]", "a", false},
      {"A.LOG", "a.log", false}, {"**?", "x", true},
  };
  for (const auto& [pattern, name, matches] : cases) {
    EXPECT_EQ(WildcardMatch(pattern, name), matches) << pattern << " " << name;
  }
}

TEST(UnexpandableEventText, BreaksEveryPercentBeforeADigitAndNothingElse) {
  // Windows event messages take a percent sign and a number as an insert, so a space is put
  // between them. In %%2 only the second percent stands before the digit, which gives %% 2.
  const std::pair<const char*, const char*> cases[] = {
      {"from fe80::1%12 on port 4949", "from fe80::1% 12 on port 4949"},
      {"%1 and %%2", "% 1 and %% 2"},
      {"100% done, %s %n %", "100% done, %s %n %"},
      {"%9%0", "% 9% 0"},
      {"", ""},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(UnexpandableEventText(text), safe) << text;
}

}  // namespace
}  // namespace brindvel
