#pragma once

// The registry file of the Linux build: the text of a Windows .reg export. Reading takes any bytes
// and keeps what it understands, telling the first line it could not read; writing gives a file
// that reads back to the same keys and values.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

struct RegFileValue {
  std::string name;  // empty for the key's default value ("@")
  RegistryValue value;
};

struct RegFileKey {
  std::string path;  // the full key name, such as HKEY_LOCAL_MACHINE\Software\Brindvel
  std::vector<RegFileValue> values;
};

struct RegFile {
  // In the order of the file; a key named twice (in any case) is one key, as are its values.
  std::vector<RegFileKey> keys;
};

// The first line that is neither blank, a comment, the header, a key nor a value.
struct RegFileProblem {
  std::size_t line = 0;  // from 1; 0 when every line was read
  std::string expected;  // what the line should have been, such as "= after the value name"
};

// The text of a file as regedit writes it: an export in UTF-16 with its byte-order mark (what
// regedit writes by default) becomes 8-bit text, each code unit one byte as the values' texts
// are; a UTF-8 byte-order mark is dropped; other bytes are taken as they are.
std::string RegFileText(std::string_view bytes);

RegFile ParseRegFile(std::string_view text, RegFileProblem* firstProblem = nullptr);
std::string FormatRegFile(const RegFile& file);

}  // namespace brindvel
