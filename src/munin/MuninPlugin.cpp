#include "munin/MuninPlugin.h"

#include <algorithm>

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "lib/IniFile.h"
#include "munin/MuninFileNames.h"
#include "munin/MuninPerfData.h"
#include "munin/MuninTexts.h"
#include "shared/CounterBatch.h"

namespace brindvel {
namespace {

constexpr std::size_t kKeyNameBufferSize = 16384;

}  // namespace

std::vector<std::string> KeyNamesThroughBuffer(const std::vector<std::string>& keys) {
  std::string buffer;
  // A name ends at a zero byte of its own, as it does for the system's reader.
  for (const std::string& key : keys) buffer.append(key.substr(0, key.find('\0'))).push_back('\0');
  // A list that does not fit is cut so that its last name and two zero bytes end the buffer.
  if (buffer.size() + 1 > kKeyNameBufferSize) buffer.resize(kKeyNameBufferSize - 2);
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < buffer.size()) {
    const std::size_t end = std::min(buffer.find('\0', start), buffer.size());
    if (end == start) break;
    names.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::vector<PluginCounter> PluginCountersOf(const std::string& contents) {
  const IniFile definition = IniFile::Parse(contents);
  std::vector<PluginCounter> counters;
  for (const std::string& key : KeyNamesThroughBuffer(definition.Keys(munin::kPerfDataSection))) {
    counters.push_back({key, definition.ReadString(munin::kPerfDataSection, key, "")});
  }
  return counters;
}

void KeepFirstCounters(std::vector<PluginCounter>& counters, std::size_t limit, EventSource& events,
                       const std::string& fileName) {
  if (counters.size() <= limit) return;
  LogClientEvent(events, ClientEvent::kTooManyCounters,
                 "Plug-in file " + fileName + " names " + std::to_string(counters.size()) +
                     " counters; only the first " + std::to_string(limit) + " are read",
                 kSeverityWarning);
  counters.resize(limit);
}

TMuninPlugin::TMuninPlugin(Platform& platform, const PluginFolders& folders, std::string basePath,
                           std::string name)
    : FPlatform(platform),
      FFolders(folders),
      FName(std::move(name)),
      FBasePath(std::move(basePath)) {}

void TMuninPlugin::FetchValues(std::string& reply) {
  const std::string file = PluginFileName(FBasePath, FName);
  const FolderFile definition = FFolders.Plugin(FName);
  if (definition.refusal != FolderFileRefusal::kNone) {
    LogEvent(FPlatform.eventSource, munin::kPluginFileVanishedBegin + file + munin::kFileNameEnd,
             kSeverityError);
    return;
  }
  std::vector<PluginCounter> fields = PluginCountersOf(definition.contents);
  KeepFirstCounters(fields, kMaxPluginCounters, FPlatform.eventSource, file);
  std::vector<std::string> counterPaths;
  counterPaths.reserve(fields.size());
  for (const PluginCounter& field : fields) counterPaths.push_back(field.counterPath);
  // One query for the whole plug-in, so the fetch waits once however many counters it has.
  std::vector<CounterReading> readings = ReadCountersOnce(FPlatform, counterPaths);
  // The events of counters without value come in the order of the counters.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TMuninPerfData counter(FPlatform.eventSource, fields[i].counterPath, std::move(readings[i]));
    reply += fields[i].field + munin::kValueSuffix + counter.FormatValue(2) + "\n";
  }
}

}  // namespace brindvel
