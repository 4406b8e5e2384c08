#include "munin/MuninPlugin.h"

#include <algorithm>
#include <stdexcept>

#include "lib/IniFile.h"
#include "lib/LogEvent.h"
#include "munin/MuninFileNames.h"
#include "munin/MuninPerfData.h"
#include "munin/MuninTexts.h"

namespace brindvel {
namespace {

constexpr std::size_t kKeyNameBufferSize = 16384;

// The profile reader sees a file it cannot read as one without sections.
IniFile ReadPluginFile(Files& files, const std::string& fileName) {
  try {
    return IniFile::Parse(files.ReadWholeFile(fileName));
  } catch (const std::runtime_error&) {
    return IniFile::Parse("");
  }
}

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
  for (const std::string& key : KeyNamesThroughBuffer(plugin.Keys(munin::kPerfDataSection))) {
    TMuninPerfData counter(FPlatform, plugin.ReadString(munin::kPerfDataSection, key, ""));
    reply += key + munin::kValueSuffix + counter.FormatValue(2) + "\n";
  }
}

}  // namespace brindvel
