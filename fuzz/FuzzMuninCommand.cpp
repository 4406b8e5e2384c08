// One Munin command line, as a master could send it, through the Munin session over the fakes:
// every reply to "config" and "fetch" must be a complete Munin reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "MuninFuzzSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The line server hands over lines without their LF, and never an empty one.
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\n'));
  if (line.empty()) return 0;

  brindvel::fuzzing::MuninFuzzSession munin;
  munin.Answer(line);
  return 0;
}
