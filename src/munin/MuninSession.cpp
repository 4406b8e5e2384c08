#include "munin/MuninSession.h"

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "lib/SplitFields.h"
#include "munin/BuiltinGraphs.h"
#include "munin/GraphConfig.h"
#include "munin/MuninFileNames.h"
#include "munin/MuninPlugin.h"
#include "munin/MuninTexts.h"
#include "munin/PluginFolders.h"
#include "munin/PluginList.h"
#include "shared/ComputerName.h"

namespace brindvel {
namespace {

std::string ConfigReply(Platform& platform, const PluginFolders& folders,
                        RefusedFileWarnings& refused, const std::string& basePath,
                        const std::string& name) {
  const FolderFile config = folders.GraphConfig(name);
  if (config.refusal == FolderFileRefusal::kNone) return GraphConfigReply(config.contents);
  refused.Warn(platform.eventSource, GraphConfigFileName(basePath, name), config.refusal);
  if (name == "df") return DiskGraphConfig(platform.volumes);
  return munin::kMissingConfigBegin + GraphConfigFileName(basePath, name) +
         munin::kMissingConfigEnd;
}

std::string FetchReply(Platform& platform, const PluginFolders& folders,
                       RefusedFileWarnings& refused, const TCircularBuffer& cpuHistory,
                       const std::string& basePath, const std::string& name) {
  std::string reply;
  if (name == "df") reply += DiskGraphValues(platform.volumes);
  if (name == "cpu") reply += CpuGraphValue(cpuHistory);
  // A plug-in file of a built-in name adds its values after the built-in ones.
  const FolderFileRefusal refusal = folders.Plugin(name, false).refusal;
  if (refusal == FolderFileRefusal::kNone) {
    TMuninPlugin(platform, folders, basePath, name).FetchValues(reply);
  } else if (refusal == FolderFileRefusal::kMissing) {
    LogClientEvent(platform.eventSource, ClientEvent::kMissingPlugin,
                   munin::kMissingPluginBegin + PluginFileName(basePath, CutClientText(name)) +
                       munin::kFileNameEnd,
                   kSeverityError);
  } else {
    refused.Warn(platform.eventSource, PluginFileName(basePath, name), refusal);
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
  LogClientEvent(FPlatform.eventSource, ClientEvent::kCommandLine,
                 munin::kCommandEvent + CutClientText(line), kSeverityInformation);

  const std::string basePath = FState.basePath.Get();
  std::string reply;
  if (command == munin::kQuit) reply = munin::kQuitReply;
  if (command == munin::kCap) reply = munin::kCapReply;
  if (command == munin::kList || command == munin::kConfig || command == munin::kFetch) {
    const PluginFolders folders(FPlatform.files, basePath, FState.maxPluginFileBytes.load());
    if (command == munin::kList) {
      reply = ListPlugins(FPlatform.files, folders, FPlatform.eventSource, basePath) + "\n";
    }
    if (command == munin::kConfig) {
      reply = ConfigReply(FPlatform, folders, FRefusedFiles, basePath, name);
    }
    if (command == munin::kFetch) {
      reply = FetchReply(FPlatform, folders, FRefusedFiles, FState.cpuHistory, basePath, name);
    }
  }
  FTelemetry.CountMuninCommand(command, reply);
  return reply;
}

}  // namespace brindvel
