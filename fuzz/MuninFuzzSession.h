// A Munin session over a small scripted machine, and the shape every reply to a master must have,
// for the targets that send it Munin command lines without a socket.
#pragma once

#include <cstdlib>
#include <string>

#include "FakePlatform.h"
#include "munin/MuninSession.h"

namespace brindvel::fuzzing {

// Every command has something to find: built-in graphs, a plug-in file and a graph file.
struct MuninFuzzSession {
  MuninFuzzSession() {
    fake.volumes.drives['C'] = {drive::kFixed, "System", 25, 100, false};
    fake.volumes.drives['D'] = {drive::kFixed, "", 0, 0, false};
    fake.files.AddFile("./etc/cpu.cfg", "graph_title CPU\r\nsystem.label system\r\n");
    fake.files.AddFile("./plugins/cpu.ini", "");
    fake.files.AddFile("./plugins/mem.ini",
                       "[PerfData]\nfree=\\Memory\\Available Bytes\nbad=\\No\\Such\nempty=\n");
    fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(12.5)});
  }

  // The reply to one line (without its LF), aborting when it is not a complete Munin reply.
  std::string Answer(const std::string& line) {
    const std::string reply = session.HandleMuninCommand(line);
    const std::string command = line.substr(0, line.find(' '));
    if ((command == "fetch" || command == "config") && !EndsWith(reply, ".\n")) std::abort();
    if (command == "list" && !EndsWith(reply, "\n")) std::abort();
    return reply;
  }

  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  fakes::FakePlatform fake;
  TAgentState state;
  Telemetry telemetry;
  MuninSession session{fake.platform, state, telemetry};
};

}  // namespace brindvel::fuzzing
