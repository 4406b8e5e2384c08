#pragma once

#include <string>

#include "metrics/Telemetry.h"
#include "munin/PluginFolders.h"
#include "net/LineServer.h"
#include "platform/Platform.h"
#include "service/AgentState.h"

namespace brindvel {

// The Munin node protocol on one connection after another: the greeting, then one command line
// at a time. Keeps nothing between calls but when it last warned about a refused file, so every
// connection's thread may call it at once.
class MuninSession {
 public:
  MuninSession(Platform& platform, TAgentState& state, Telemetry& telemetry);

  void MuninSocketConnect(LineConnection& connection);
  void MuninSocketExecute(LineConnection& connection);
  // The reply to one command line (without its LF); empty when nothing is answered.
  std::string HandleMuninCommand(const std::string& line);

 private:
  Platform& FPlatform;
  TAgentState& FState;
  Telemetry& FTelemetry;
  RefusedFileWarnings FRefusedFiles;
};

}  // namespace brindvel
