#include "lib/FileNamePart.h"

#include <gtest/gtest.h>

namespace brindvel {
namespace {

// The lead bytes of code page 932 (Shift JIS).
bool IsShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

TEST(FileNamePart, SplitsAtTheLastSeparatorThatIsNoTrailByte) {
  struct Case {
    const char* path;
    bool doubleByte;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\Windows\\notepad.exe", false, "notepad.exe"},
      {"smss.exe", false, "smss.exe"},
      {"C:\\dir\\", false, ""},
      {"", false, ""},
      // 0x95 0x5C is one character of code page 932: its second byte is no separator.
      {"C:\\app\\\x95\x5C.exe", true, "\x95\x5C.exe"},
      {"C:\\\x95\x5C\\tool.exe", true, "tool.exe"},
      {"C:\\app\\\x95\x5C.exe", false, ".exe"},
      // A lead byte at the very end has no trail byte to take.
      {"C:\\x\\\x95", true, "\x95"},
      // Bytes above 127 that open no character of the code page stay single.
      {"C:\\\xA0\\x.exe", true, "x.exe"},
  };
  for (const Case& c : cases) {
    const LeadByteTest lead = c.doubleByte ? LeadByteTest(IsShiftJisLeadByte) : LeadByteTest();
    EXPECT_EQ(FileNamePart(c.path, '\\', lead), c.name) << c.path;
  }
}

}  // namespace
}  // namespace brindvel
