// One Munin command line, as a master could send it, through the Munin session over the fakes:
// every reply to "config" and "fetch" must be a complete Munin reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FakePlatform.h"
#include "munin/MuninSession.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void ScriptFiles(brindvel::fakes::FakePlatform& fake) {
  fake.volumes.drives['C'] = {brindvel::drive::kFixed, "System", 25, 100, false};
  fake.volumes.drives['D'] = {brindvel::drive::kFixed, "", 0, 0, false};
  fake.files.AddFile("./etc/cpu.cfg", "graph_title CPU\r\nsystem.label system\r\n");
  fake.files.AddFile("./plugins/cpu.ini", "");
  fake.files.AddFile("./plugins/mem.ini",
                     "[PerfData]\nfree=\\Memory\\Available Bytes\nbad=\\No\\Such\nempty=\n");
  fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {brindvel::fakes::Reading(12.5)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The line server hands over lines without their LF, and never an empty one.
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\n'));
  if (line.empty()) return 0;

  brindvel::fakes::FakePlatform fake;
  ScriptFiles(fake);
  brindvel::TAgentState state;
  brindvel::Telemetry telemetry;
  brindvel::MuninSession session(fake.platform, state, telemetry);
  const std::string reply = session.HandleMuninCommand(line);

  const std::string command = line.substr(0, line.find(' '));
  if ((command == "fetch" || command == "config") && !EndsWith(reply, ".\n")) std::abort();
  if (command == "list" && !EndsWith(reply, "\n")) std::abort();
  return 0;
}
