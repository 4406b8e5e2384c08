/*
 * Picks the four counter paths for the running system, taking each from an optional definitions
 * file and otherwise from a built-in English default. The system's version selects a pair of
 * tables, one of file keys and one of defaults, and the language code selects the file's section.
 * A missing or unreadable file leaves the definitions empty, so the same lookups then give the
 * defaults.
 */
#include "service/CounterPaths.h"

#include "eventlog/LogEvent.h"
#include "lib/IniFile.h"
#include "lib/PathNames.h"

namespace brindvel {
namespace {

constexpr const char* kCounterDefinitionsFile = "counters.defs";

// One shape holds both key names and default paths, so a field's key and its default must describe
// the same counter in both tables of a pair.
struct CounterKeys {
  const char* cpu;
  const char* uptime;
  const char* commitLimit;
  const char* committedBytes;
};

constexpr CounterKeys kNT4Keys{"NT4_SystemTotalProcessorTime", "NT4_SystemSystemUpTime",
                               "NT4_MemoryCommitLimit", "NT4_MemoryCommitByte"};
constexpr CounterKeys kNT4Defaults{"\\System\\% Total Processor Time", "\\System\\System Up Time",
                                   "\\Memory\\Commit Limit", "\\Memory\\Committed Bytes"};
constexpr CounterKeys kW2KKeys{"W2K_SystemTotalProcessorTime", "W2K_SystemSystemUpTime",
                               "W2K_MemoryCommitLimit", "W2K_MemoryCommitByte"};
constexpr CounterKeys kW2KDefaults{"\\Processor(_total)\\% Processor Time",
                                   "\\System\\System Up Time", "\\Memory\\Commit Limit",
                                   "\\Memory\\Committed Bytes"};

// The executable's directory, ending in exactly one separator, and the file name.
std::string DefinitionsPath(const std::string& executablePath) {
  // Without a separator, rfind gives npos, and adding 1 wraps to 0: the directory is empty and the
  // next line makes it a lone separator.
  std::string directory = executablePath.substr(0, executablePath.rfind(kPathSeparator) + 1);
  if (directory.empty() || directory.back() != kPathSeparator) directory += kPathSeparator;
  return directory + kCounterDefinitionsFile;
}

}  // namespace

StandingCounterPaths ChooseCounterPaths(Platform& platform, const std::string& languageCode) {
  Files& files = platform.files;
  const std::string path = DefinitionsPath(files.ExecutablePath());
  IniFile definitions;
  if (files.FileExists(path)) {
    LogEvent(platform.eventSource,
             "Brindvel is reading " + path + " for counters definitions. Language code : 0x" +
                 languageCode,
             kSeverityInformation);
    // Parse throws before the assignment, so definitions stays empty; exceptions not derived from
    // std::runtime_error go on to the caller.
    try {
      definitions = IniFile::Parse(files.ReadWholeFile(path));
    } catch (const std::runtime_error&) {
      // An unreadable file gives every default.
    }
  } else if (kTranslatedCounterNames) {
    LogEvent(platform.eventSource,
             "Brindvel Warning: The counters definitions file " + path +
                 " doesn't exist. You can safely disregard this message on English version OS! "
                 "OS Language code : 0x" +
                 languageCode,
             kSeverityInformation);
  }
  const bool nt4 = platform.systemInfo.IsWindowsNT4();
  const CounterKeys& keys = nt4 ? kNT4Keys : kW2KKeys;
  const CounterKeys& defaults = nt4 ? kNT4Defaults : kW2KDefaults;
  // Code 0409 reads section 0x0409.
  const std::string section = "0x" + languageCode;
  // Each path falls back alone, so a section may define just one key.
  return {definitions.ReadString(section, keys.cpu, defaults.cpu),
          definitions.ReadString(section, keys.uptime, defaults.uptime),
          definitions.ReadString(section, keys.commitLimit, defaults.commitLimit),
          definitions.ReadString(section, keys.committedBytes, defaults.committedBytes)};
}

}  // namespace brindvel
