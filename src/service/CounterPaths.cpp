/*
 * Picks the four performance counter paths for the running system, taking each from an optional
 * definitions file and falling back to a built-in English path. The directory of the executable
 * leads to the file, whose text is converted and parsed into sections. The system version then
 * selects which key names and defaults apply, and the language code selects the section. A missing
 * or refused file is not an error to the caller: it shows only in the event log, and the lookup
 * still runs, against empty definitions.
 */
#include "service/CounterPaths.h"

#include "eventlog/LogEvent.h"
#include "lib/IniFile.h"
#include "lib/PathNames.h"
#include "plugins/AgentText.h"

namespace brindvel {
namespace {

constexpr const char* kCounterDefinitionsFile = "counters.defs";
// Many times what every language section of every Windows version takes.
constexpr std::uint64_t kMaxCounterDefinitionsBytes = 1024 * 1024;

// Serves two roles with the same field order: one instance holds the key names to look up, its
// partner the paths used when a key is absent. Initialisation is by position, so a reordered field
// must be moved in all four constants.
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
// Differs from the NT4 defaults only in the CPU path; the other three are the same.
constexpr CounterKeys kW2KDefaults{"\\Processor(_total)\\% Processor Time",
                                   "\\System\\System Up Time", "\\Memory\\Commit Limit",
                                   "\\Memory\\Committed Bytes"};

// The executable's directory, ending in exactly one separator.
std::string ExecutableDirectory(const std::string& executablePath) {
  // Without a separator rfind gives npos, and npos + 1 wraps to 0, so the directory comes out
  // empty and the next line makes it a lone separator. With backslashes, "C:\Brindvel\a.exe" has
  // its last one at index 11, and the first 12 characters are kept.
  std::string directory = executablePath.substr(0, executablePath.rfind(kPathSeparator) + 1);
  if (directory.empty() || directory.back() != kPathSeparator) directory += kPathSeparator;
  return directory;
}

// The file, read as a plug-in file is: opened within its folder, a regular file within the cap.
FolderFile ReadDefinitions(Files& files, const std::string& directory) {
  const std::unique_ptr<OpenedFolder> folder = files.OpenFolder(directory);
  if (!folder) return {};
  return folder->ReadFile(kCounterDefinitionsFile, kMaxCounterDefinitionsBytes);
}

}  // namespace

StandingCounterPaths ChooseCounterPaths(Platform& platform, const std::string& languageCode) {
  const std::string directory = ExecutableDirectory(platform.files.ExecutablePath());
  // Used only in the event texts; the read itself goes through the directory and the bare file
  // name.
  const std::string path = directory + kCounterDefinitionsFile;
  const FolderFile file = ReadDefinitions(platform.files, directory);
  // Stays empty unless the file is read, so that every lookup below yields its default.
  IniFile definitions;
  // A directory of that name is no file; nor is a FIFO or a device, which is never read.
  if (file.refusal != FolderFileRefusal::kMissing &&
      file.refusal != FolderFileRefusal::kNotRegular) {
    LogEvent(platform.eventSource,
             "Brindvel is reading " + path + " for counters definitions. Language code : 0x" +
                 languageCode,
             kSeverityInformation);
    bool lost = false;
    // A file that cannot be read, or is larger than any, gives every default.
    if (file.refusal == FolderFileRefusal::kNone) {
      definitions = IniFile::Parse(AgentTextOfFile(file.contents, platform.systemInfo, lost));
    } else {
      LogEvent(
          platform.eventSource,
          "Brindvel Warning: " + path + " is not read: " +
              (file.refusal == FolderFileRefusal::kTooLarge
                   ? "it is larger than " + std::to_string(kMaxCounterDefinitionsBytes) + " bytes"
                   : std::string("it cannot be read, or leads out of its folder")),
          kSeverityWarning);
    }
    // Can be true only after a parse; the definitions are used all the same.
    if (lost) {
      LogEvent(platform.eventSource,
               "Brindvel Warning: " + path +
                   " holds characters that the agent's code page lacks; each is read as the code "
                   "page's default character",
               kSeverityWarning);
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
  // Language code "0409" gives section "0x0409".
  const std::string section = "0x" + languageCode;
  // Each key falls back on its own, so a partly filled section mixes its paths with English ones.
  // The order must match the fields of StandingCounterPaths.
  return {definitions.ReadString(section, keys.cpu, defaults.cpu),
          definitions.ReadString(section, keys.uptime, defaults.uptime),
          definitions.ReadString(section, keys.commitLimit, defaults.commitLimit),
          definitions.ReadString(section, keys.committedBytes, defaults.committedBytes)};
}

}  // namespace brindvel
