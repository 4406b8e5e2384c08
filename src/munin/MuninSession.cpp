#include "munin/MuninSession.h"

#include "eventlog/LogEvent.h"
#include "lib/ComputerName.h"
#include "lib/SplitFields.h"
#include "munin/BuiltinGraphs.h"
#include "munin/GraphConfig.h"
#include "munin/MuninFileNames.h"
#include "munin/MuninPlugin.h"
#include "munin/MuninTexts.h"
#include "munin/PluginList.h"

namespace brindvel {
namespace {

// Unsafe names are never looked up: they count as missing files.
bool GraphConfigExists(Files& files, const std::string& basePath, const std::string& name) {
  return !IsUnsafeMuninName(name) && files.FileExists(GraphConfigFileName(basePath, name));
}

bool PluginExists(Files& files, const std::string& basePath, const std::string& name) {
  return !IsUnsafeMuninName(name) && files.FileExists(PluginFileName(basePath, name));
}

std::string ConfigReply(Platform& platform, const std::string& basePath, const std::string& name) {
  if (GraphConfigExists(platform.files, basePath, name)) {
    return ReadGraphConfig(platform.files, GraphConfigFileName(basePath, name));
  }
  if (name == "df") return DiskGraphConfig(platform.volumes);
  return munin::kMissingConfigBegin + GraphConfigFileName(basePath, name) +
         munin::kMissingConfigEnd;
}

std::string FetchReply(Platform& platform, const TCircularBuffer& cpuHistory,
                       const std::string& basePath, const std::string& name) {
  std::string reply;
  if (name == "df") reply += DiskGraphValues(platform.volumes);
  if (name == "cpu") reply += CpuGraphValue(cpuHistory);
  // A plug-in file of a built-in name adds its values after the built-in ones.
  if (PluginExists(platform.files, basePath, name)) {
    TMuninPlugin(platform, basePath, name).FetchValues(reply);
  } else {
    LogEvent(platform.eventSource,
             munin::kMissingPluginBegin + PluginFileName(basePath, name) + munin::kFileNameEnd,
             kSeverityError);
  }
  return reply + munin::kEndOfReply;
}

}  // namespace

MuninSession::MuninSession(Platform& platform, TAgentState& state, Telemetry& telemetry)
    : FPlatform(platform), FState(state), FTelemetry(telemetry) {}

std::string MuninSession::MuninSocketConnect() {
  return munin::kGreeting + LocalComputerName(FPlatform.systemInfo) + "\r\n";
}

void MuninSession::MuninSocketExecute(const std::string& line,
                                      const LineServer::ReplyFunction& reply,
                                      const SlowWork& runSlow) {
  if (line == munin::kQuit) {
    // Served though it closes without a reply: it is no error reply.
    FTelemetry.CountMuninCommand(munin::kQuit, munin::kQuitReply);
    return reply({"", true});
  }
  if (line.empty()) return reply({});
  const std::string command = SplitFields(line, ' ')[0];
  if (command != munin::kList && command != munin::kConfig && command != munin::kFetch) {
    return reply({HandleMuninCommand(line)});
  }
  const bool queued = runSlow([this, line, reply] {
    try {
      reply({HandleMuninCommand(line)});
    } catch (...) {
      // A failed command ends this connection only.
      reply({"", true});
    }
  });
  if (queued) return;
  LogEvent(FPlatform.eventSource, munin::kBusyEvent, kSeverityError);
  reply({"", true});
}

std::string MuninSession::HandleMuninCommand(const std::string& line) {
  const TFieldList fields = SplitFields(line, ' ');
  const std::string& command = fields[0];
  const std::string name = fields.size() > 1 ? fields[1] : std::string();
  LogEvent(FPlatform.eventSource, munin::kCommandEvent + line, kSeverityInformation);

  const std::string basePath = FState.basePath.Get();
  std::string reply;
  if (command == munin::kList) {
    reply = ListPlugins(FPlatform.files, FPlatform.eventSource, basePath) + "\n";
  }
  if (command == munin::kQuit) reply = munin::kQuitReply;
  if (command == munin::kCap) reply = munin::kCapReply;
  if (command == munin::kConfig) reply = ConfigReply(FPlatform, basePath, name);
  if (command == munin::kFetch) reply = FetchReply(FPlatform, FState.cpuHistory, basePath, name);
  FTelemetry.CountMuninCommand(command, reply);
  return reply;
}

}  // namespace brindvel
