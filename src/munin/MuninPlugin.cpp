#include "munin/MuninPlugin.h"

#include <algorithm>
#include <stdexcept>

#include "eventlog/LogEvent.h"
#include "lib/IniFile.h"
#include "munin/CounterBatch.h"
#include "munin/MuninFileNames.h"
#include "munin/MuninPerfData.h"
#include "munin/MuninTexts.h"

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

std::vector<PluginCounter> ReadPluginCounters(Files& files, const std::string& fileName) {
  IniFile definition;
  try {
    definition = IniFile::Parse(files.ReadWholeFile(fileName));
  } catch (const std::runtime_error&) {
    // The profile reader sees a file it cannot read as one without sections.
    return {};
  }
  std::vector<PluginCounter> counters;
  for (const std::string& key : KeyNamesThroughBuffer(definition.Keys(munin::kPerfDataSection))) {
    counters.push_back({key, definition.ReadString(munin::kPerfDataSection, key, "")});
  }
  return counters;
}

TMuninPlugin::TMuninPlugin(Platform& platform, std::string basePath, std::string name)
    : FPlatform(platform), FName(std::move(name)), FPath(std::move(basePath)) {}

void TMuninPlugin::FetchValues(std::string& reply) {
  const std::string file = PluginFileName(FPath, FName);
  if (!FPlatform.files.FileExists(file)) {
    LogEvent(FPlatform.eventSource, munin::kPluginFileVanishedBegin + file + munin::kFileNameEnd,
             kSeverityError);
    return;
  }
  const std::vector<PluginCounter> fields = ReadPluginCounters(FPlatform.files, file);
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
