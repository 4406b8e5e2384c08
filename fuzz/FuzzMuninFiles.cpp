// The contents of a plug-in definition file (.ini) and of a graph configuration file (.cfg).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FakePlatform.h"
#include "PluginFetch.h"
#include "lib/IniFile.h"
#include "munin/GraphConfig.h"
#include "plugins/AgentText.h"
#include "plugins/PluginDefinition.h"

namespace {

// A graph configuration reply: lines joined by CR LF, then LF, "." and LF, no zero byte.
void CheckGraphConfig(const std::string& contents) {
  const std::string reply = brindvel::GraphConfigReply(contents);
  const std::string end = "\n.\n";
  if (reply.size() < end.size() || reply.compare(reply.size() - end.size(), end.size(), end) != 0) {
    std::abort();
  }
  const std::string lines = reply.substr(0, reply.size() - end.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == '\0') std::abort();
    if (lines[i] == '\n' && (i == 0 || lines[i - 1] != '\r')) std::abort();
    if (lines[i] == '\r' && (i + 1 == lines.size() || lines[i + 1] != '\n')) std::abort();
  }
}

// Every key seen gives one value line, up to the cap, whatever the file holds (read as the agent
// reads it: a file saved with a byte-order mark is converted first).
void CheckPlugin(const std::string& contents) {
  brindvel::fakes::FakePlatform fake;
  bool lost = false;
  const brindvel::IniFile ini =
      brindvel::IniFile::Parse(brindvel::AgentTextOfFile(contents, fake.platform.systemInfo, lost));
  for (const std::string& key : ini.Keys("PerfData")) {
    if (ini.ReadString("PerfData", key, "").size() > brindvel::IniFile::kMaxValueLength) {
      std::abort();
    }
  }
  fake.files.AddFile("/munin/plugins/f.ini", contents);
  const std::string reply = brindvel::fakes::FetchPluginValues(fake.platform, "/munin", "f", 0);
  std::size_t lines = 0;
  for (const char c : reply) lines += c == '\n' ? 1 : 0;
  const std::size_t keys = brindvel::KeyNamesThroughBuffer(ini.Keys("PerfData")).size();
  if (lines != std::min(keys, brindvel::kMaxPluginCounters)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string contents(reinterpret_cast<const char*>(data), size);
  CheckGraphConfig(contents);
  CheckPlugin(contents);
  return 0;
}
