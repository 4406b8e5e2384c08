/*
 * Turns one command line of a connection into its reply, at once on the calling thread or as a job
 * on a worker. MuninSocketExecute sorts the lines; StartCommand hands back a finished reply, a
 * pending fetch or an open config file. A fetch with counters goes through waitThen to
 * FinishFetch, and a config goes through MoreOf and NextConfigPiece until its last piece.
 * HandleMuninCommand runs the same steps in one blocking call. Jobs hold a plain pointer to the
 * session, so it must outlive them.
 */
#include "munin/MuninSession.h"

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "lib/SplitFields.h"
#include "munin/BuiltinGraphs.h"
#include "munin/GraphConfigPieces.h"
#include "munin/MuninTexts.h"
#include "munin/PluginList.h"
#include "plugins/MuninFileNames.h"
#include "plugins/PluginFolders.h"
#include "shared/ComputerName.h"

namespace brindvel {
namespace {

// The reply in place of a graph configuration file that cannot be read: the disk graph's for df.
std::string RefusedConfigReply(Platform& platform, RefusedFileWarnings& refused,
                               const std::string& basePath, const std::string& name,
                               FolderFileRefusal refusal) {
  refused.Warn(platform.eventSource, GraphConfigFileName(basePath, name), refusal);
  if (name == "df") return DiskGraphConfig(platform.volumes);
  return munin::kMissingConfigBegin + GraphConfigFileName(basePath, name) +
         munin::kMissingConfigEnd;
}

}  // namespace

MuninSession::MuninSession(Platform& platform, TAgentState& state, Telemetry& telemetry)
    : FPlatform(platform), FState(state), FTelemetry(telemetry) {}

std::string MuninSession::MuninSocketConnect() {
  return munin::kGreeting + LocalComputerName(FPlatform.systemInfo) + "\r\n";
}

void MuninSession::MuninSocketExecute(const std::string& line,
                                      const LineServer::ReplyFunction& reply,
                                      const SlowWork& runSlow, const WaitThen& waitThen,
                                      const SlowWork& continueSlow) {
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
  if (command == munin::kList) {
    // Answered at once from the kept listing when the folder has not changed since it was read.
    const std::string basePath = FState.basePath.Get();
    // A null listing falls through to the slow work below, where StartCommand reads the folder and
    // may keep the result for the next list.
    if (const KeptPluginList::Entries kept =
            FKeptList.Kept(basePath, FState.maxPluginFileBytes.load())) {
      try {
        // This path skips StartCommand, which otherwise logs the line.
        LogCommandLine(line);
        return reply({ListReply(*kept, basePath)});
      } catch (...) {
        return reply({"", true});
      }
    }
  }
  // The job may run after this call has returned, so it holds its own copies of the line and the
  // callbacks.
  const bool queued = runSlow([this, line, reply, waitThen, continueSlow] {
    // A failed command ends this connection only.
    try {
      Answer answer = StartCommand(line);
      // Read as its client takes it, each piece on a worker.
      if (answer.config) return reply({"", false, false, MoreOf(answer.config, continueSlow)});
      if (answer.fetch && answer.fetch->Waits()) {
        // The fetch moves into the callback, and std::function needs a copyable target, hence the
        // shared pointer. The callback runs outside the try around this call, so it catches its
        // own failures and closes the connection.
        return waitThen(std::chrono::milliseconds(kFetchRateWaitMs),
                        [this, reply, fetch = std::move(answer.fetch)] {
                          try {
                            reply({FinishFetch(*fetch)});
                          } catch (...) {
                            reply({"", true});
                          }
                        });
      }
      reply({answer.fetch ? FinishFetch(*answer.fetch) : answer.reply});
    } catch (...) {
      reply({"", true});
    }
  });
  // Once queued, the job alone answers; a reply from here as well would answer the line twice.
  if (queued) return;
  LogClientEvent(FPlatform.eventSource, ClientEvent::kMuninBusy, munin::kBusyEvent, kSeverityError);
  reply({"", true});
}

LineServer::NextPiece MuninSession::MoreOf(const std::shared_ptr<ConfigInPieces>& config,
                                           const SlowWork& continueSlow) {
  // The callback shares ownership of the config, so the open file lives until the last callback
  // holding it is gone.
  return [this, config, continueSlow](const LineServer::ReplyFunction& reply) {
    const bool queued = continueSlow([this, config, continueSlow, reply] {
      try {
        bool more = false;
        LineServer::Reply piece = NextConfigPiece(*config, more);
        // The link to the next piece is attached only once this one is made, which keeps the
        // pieces in file order.
        if (more) piece.more = MoreOf(config, continueSlow);
        reply(std::move(piece));
      } catch (...) {
        reply({"", true});
      }
    });
    if (!queued) reply({"", true});
  };
}

LineServer::Reply MuninSession::NextConfigPiece(ConfigInPieces& config, bool& more) {
  GraphConfigPieces::Piece piece = config.pieces.Next();
  const std::string fileName = GraphConfigFileName(config.basePath, config.name);
  if (config.pieces.LostCharacters() && !config.warnedLostCharacters) {
    FRefusedFiles.WarnLostCharacters(FPlatform.eventSource, fileName);
    config.warnedLostCharacters = true;
  }
  more = false;
  if (piece.failure != FolderFileRefusal::kNone) {
    // What went already cannot be taken back: the connection ends.
    if (config.started) {
      FRefusedFiles.Warn(FPlatform.eventSource, fileName, piece.failure);
      return {"", true};
    }
    // Nothing has been sent yet, so the refusal text can stand as the whole reply. Marking it last
    // ends the loop in HandleMuninCommand and keeps MoreOf from linking another piece.
    piece.text =
        RefusedConfigReply(FPlatform, FRefusedFiles, config.basePath, config.name, piece.failure);
    piece.last = true;
  }
  // Later pieces skip the count, so a config sent in five pieces counts as one command, with the
  // first piece's text as its reply.
  if (!config.started) FTelemetry.CountMuninCommand(munin::kConfig, piece.text);
  config.started = true;
  more = !piece.last;
  return {std::move(piece.text)};
}

std::string MuninSession::HandleMuninCommand(const std::string& line) {
  Answer answer = StartCommand(line);
  if (answer.config) {
    std::string whole;
    // NextConfigPiece sets more on each call, so the starting true only gets the loop entered. A
    // file that fails midway yields a closing piece, and the text gathered so far is dropped for
    // an empty reply.
    for (bool more = true; more;) {
      const LineServer::Reply piece = NextConfigPiece(*answer.config, more);
      if (piece.close) return {};
      whole += piece.text;
    }
    return whole;
  }
  if (!answer.fetch) return answer.reply;
  if (answer.fetch->Waits()) FPlatform.clock.Sleep(kFetchRateWaitMs);
  return FinishFetch(*answer.fetch);
}

MuninSession::Answer MuninSession::StartCommand(const std::string& line) {
  const TFieldList fields = SplitFields(line, ' ');
  const std::string& command = fields[0];
  // Words after the second are ignored: "fetch cpu x" asks for cpu. Without a second word the name
  // is empty and is looked up as such.
  const std::string name = fields.size() > 1 ? fields[1] : std::string();
  LogCommandLine(line);

  const std::string basePath = FState.basePath.Get();
  Answer answer;
  if (command == munin::kQuit) answer.reply = munin::kQuitReply;
  if (command == munin::kCap) answer.reply = munin::kCapReply;
  if (command == munin::kList) {
    const std::uint32_t maxFileBytes = FState.maxPluginFileBytes.load();
    const PluginFolders folders(FPlatform, basePath, maxFileBytes);
    // Counted by ListReply.
    return {
        ListReply(FKeptList.Read(folders, FPlatform.eventSource, basePath, maxFileBytes), basePath),
        nullptr, nullptr};
  }
  if (command == munin::kConfig || command == munin::kFetch) {
    const PluginFolders folders(FPlatform, basePath, FState.maxPluginFileBytes.load());
    if (command == munin::kConfig) {
      OpenedFolderFile opened = folders.GraphConfig(name);
      if (opened.file) {
        // Counted with its first piece.
        answer.config = std::make_shared<ConfigInPieces>(
            GraphConfigPieces(std::move(opened.file), folders.MaxFileBytes(), FPlatform.systemInfo,
                              LineServer::kMaxPieceBytes),
            basePath, name);
        return answer;
      }
      answer.reply = RefusedConfigReply(FPlatform, FRefusedFiles, basePath, name, opened.refusal);
    }
    // PendingFetch uses folders only in its constructor, so the local object need not outlive this
    // call.
    if (command == munin::kFetch) {
      // Counted when its reply is made.
      answer.fetch = std::make_shared<PendingFetch>(FPlatform, folders, FRefusedFiles,
                                                    FState.cpuHistory, basePath, name);
      return answer;
    }
  }
  // Reached by quit, cap, a refused config and unknown words; an unknown word leaves with an empty
  // reply.
  FTelemetry.CountMuninCommand(command, answer.reply);
  return answer;
}

void MuninSession::LogCommandLine(const std::string& line) {
  LogClientEvent(FPlatform.eventSource, ClientEvent::kCommandLine,
                 munin::kCommandEvent + CutClientText(line), kSeverityInformation);
}

// Both the kept and the fresh listing pass through here, so they are filtered, logged and counted
// alike.
std::string MuninSession::ListReply(const std::vector<FolderEntry>& entries,
                                    const std::string& basePath) {
  std::string reply = ListPlugins(entries, FPlatform.eventSource, FRefusedFiles, basePath) + "\n";
  FTelemetry.CountMuninCommand(munin::kList, reply);
  return reply;
}

// The count comes after Finish, so a fetch that throws there is not counted.
std::string MuninSession::FinishFetch(PendingFetch& fetch) {
  std::string reply = fetch.Finish();
  FTelemetry.CountMuninCommand(munin::kFetch, reply);
  return reply;
}

}  // namespace brindvel
