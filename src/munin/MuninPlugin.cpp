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

TMuninPlugin::TMuninPlugin(Platform& platform, std::string basePath, std::string name)
    : FPlatform(platform), FName(std::move(name)), FBasePath(std::move(basePath)) {}

void TMuninPlugin::StartFetch(const PluginFolders& folders) {
  const std::string file = PluginFileName(FBasePath, FName);
  const FolderFile definition = folders.Plugin(FName);
  if (definition.refusal != FolderFileRefusal::kNone) {
    LogEvent(FPlatform.eventSource, munin::kPluginFileVanishedBegin + file + munin::kFileNameEnd,
             kSeverityError);
    return;
  }
  FFields = PluginCountersOf(definition.contents);
  KeepFirstCounters(FFields, kMaxPluginCounters, FPlatform.eventSource, file);
  std::vector<std::string> counterPaths;
  counterPaths.reserve(FFields.size());
  for (const PluginCounter& field : FFields) counterPaths.push_back(field.counterPath);
  // One query for the whole plug-in, so the fetch waits once however many counters it has.
  FBatch = std::make_unique<CounterBatch>(FPlatform, std::move(counterPaths));
  if (FBatch->AnyAdded()) FBatch->Collect();
}

bool TMuninPlugin::Waits() const {
  return FBatch && FBatch->AnyAdded();
}

void TMuninPlugin::FinishFetch(std::string& reply) {
  if (!FBatch) return;
  if (Waits()) FBatch->Collect();
  std::vector<CounterReading> readings = FBatch->Read();
  FBatch.reset();
  // The events of counters without value come in the order of the counters.
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    TMuninPerfData counter(FPlatform.eventSource, FFields[i].counterPath, std::move(readings[i]));
    reply += FFields[i].field + munin::kValueSuffix + counter.FormatValue(2) + "\n";
  }
}

void TMuninPlugin::FetchValues(const PluginFolders& folders, std::string& reply) {
  StartFetch(folders);
  if (Waits()) FPlatform.clock.Sleep(kFetchRateWaitMs);
  FinishFetch(reply);
}

}  // namespace brindvel
