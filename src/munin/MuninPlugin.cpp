#include "munin/MuninPlugin.h"

#include <algorithm>
#include <stdexcept>

#include "eventlog/LogEvent.h"
#include "lib/IniFile.h"
#include "munin/MuninFileNames.h"
#include "munin/MuninPerfData.h"
#include "munin/MuninTexts.h"

namespace brindvel {
namespace {

constexpr std::size_t kKeyNameBufferSize = 16384;
// Rate counters get their interval from the two collects around it.
constexpr std::uint32_t kCollectIntervalMs = 200;

// The profile reader sees a file it cannot read as one without sections.
IniFile ReadPluginFile(Files& files, const std::string& fileName) {
  try {
    return IniFile::Parse(files.ReadWholeFile(fileName));
  } catch (const std::runtime_error&) {
    return IniFile::Parse("");
  }
}

// Closes an opened query however the fetch ends.
class QueryCloser {
 public:
  QueryCloser(CounterLibrary& counters, PdhQueryHandle query, bool opened)
      : FCounters(counters), FQuery(query), FOpened(opened) {}
  ~QueryCloser() {
    if (FOpened) FCounters.CloseQuery(FQuery);
  }
  QueryCloser(const QueryCloser&) = delete;
  QueryCloser& operator=(const QueryCloser&) = delete;

 private:
  CounterLibrary& FCounters;
  const PdhQueryHandle FQuery;
  const bool FOpened;
};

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

TMuninPlugin::TMuninPlugin(Platform& platform, std::string basePath, std::string name)
    : FPlatform(platform), FName(std::move(name)), FPath(std::move(basePath)) {}

void TMuninPlugin::FetchValues(std::string& reply) {
  const std::string file = PluginFileName(FPath, FName);
  if (!FPlatform.files.FileExists(file)) {
    LogEvent(FPlatform.eventSource, munin::kPluginFileVanishedBegin + file + munin::kFileNameEnd,
             kSeverityError);
    return;
  }
  const IniFile plugin = ReadPluginFile(FPlatform.files, file);
  const std::vector<std::string> keys = KeyNamesThroughBuffer(plugin.Keys(munin::kPerfDataSection));
  if (keys.empty()) return;
  std::vector<TMuninPerfData> counters;
  counters.reserve(keys.size());
  for (const std::string& key : keys) {
    counters.emplace_back(FPlatform, plugin.ReadString(munin::kPerfDataSection, key, ""));
  }

  // One query for the whole plug-in, so the fetch waits once however many counters it has.
  CounterLibrary& library = FPlatform.counters;
  PdhQueryHandle query = 0;
  const bool opened = library.OpenQuery(query) == pdh::kSuccess;
  const QueryCloser closer(library, query, opened);
  bool anyAdded = false;
  for (TMuninPerfData& counter : counters) {
    counter.AddTo(query, opened);
    anyAdded = anyAdded || counter.Added();
  }
  if (anyAdded) {
    library.CollectQueryData(query);
    FPlatform.clock.Sleep(kCollectIntervalMs);
    library.CollectQueryData(query);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    reply += keys[i] + munin::kValueSuffix + counters[i].FormatValue(2) + "\n";
  }
}

}  // namespace brindvel
