// The contents of a plug-in definition file (.ini) and of a graph configuration file (.cfg).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FakePlatform.h"
#include "PluginFetch.h"
#include "ShortReadFile.h"
#include "lib/IniFile.h"
#include "munin/GraphConfig.h"
#include "munin/GraphConfigPieces.h"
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

// The reply made in pieces, read in short reads whose size the input's first byte picks, is the
// whole reply of the file as the agent reads it.
void CheckGraphConfigPieces(const std::string& contents) {
  brindvel::fakes::FakePlatform fake;
  bool lost = false;
  const std::string text = brindvel::AgentTextOfFile(contents, fake.platform.systemInfo, lost);
  const std::string whole = brindvel::GraphConfigReply(text);
  const std::size_t readBytes =
      contents.empty() ? 1 : 1 + static_cast<unsigned char>(contents[0]) % 8;
  brindvel::GraphConfigPieces pieces(
      std::make_unique<brindvel::fakes::ShortReadFile>(contents, readBytes), 0,
      fake.platform.systemInfo, 16);
  std::string joined;
  for (;;) {
    const brindvel::GraphConfigPieces::Piece piece = pieces.Next();
    if (piece.failure != brindvel::FolderFileRefusal::kNone || piece.text.size() > 16) std::abort();
    joined += piece.text;
    if (piece.last) break;
  }
  if (joined != whole) std::abort();
  // The pieces end at a zero byte, unread beyond it: a character lost there is not seen.
  const bool readToTheEnd = text.find('\0') == std::string::npos;
  if (pieces.LostCharacters() != lost && (readToTheEnd || !lost)) std::abort();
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
  CheckGraphConfigPieces(contents);
  CheckPlugin(contents);
  return 0;
}
