#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "munin/GraphConfigPieces.h"
#include "munin/KeptPluginList.h"
#include "munin/PendingFetch.h"
#include "munin/RefusedFileWarnings.h"
#include "net/LineServer.h"
#include "platform/Platform.h"
#include "plugins/PluginFolders.h"
#include "shared/AgentState.h"
#include "shared/Telemetry.h"

namespace brindvel {

// The Munin node protocol: the greeting, then one command line at a time mapped to its reply. It
// owns no socket and keeps nothing between calls but when it last warned about a refused file and
// the kept listing of the plug-in folder, so any thread may call it. The commands that read files
// or counters (list, config, fetch) run as slow work; the others, and a list that the kept
// listing answers, are answered at once.
class MuninSession {
 public:
  // Runs a job on another thread; false when it cannot now (every worker busy).
  using SlowWork = std::function<bool(std::function<void()>)>;
  // From a job of the slow work: lets its thread go for the delay, then runs the rest as slow work.
  using WaitThen = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  MuninSession(Platform& platform, TAgentState& state, Telemetry& telemetry);

  // The greeting line.
  std::string MuninSocketConnect();
  // Answers one line (without its line end); when the slow work is refused, the connection is
  // closed with an event. A fetch waits for its rate counters through waitThen; a config is read
  // in pieces as its client takes them, each piece a job of continueSlow (a step of work admitted
  // already, refused only once the workers have stopped).
  void MuninSocketExecute(const std::string& line, const LineServer::ReplyFunction& reply,
                          const SlowWork& runSlow, const WaitThen& waitThen,
                          const SlowWork& continueSlow);
  // The reply to one command line (without its LF); empty when nothing is answered. A fetch
  // sleeps through its wait on the calling thread.
  std::string HandleMuninCommand(const std::string& line);
  // Forgets the kept listing of the plug-in folder and its watch: the settings were read again.
  void DropKeptList() { FKeptList.Drop(); }

 private:
  // A config reply of a file, made in pieces one at a time.
  struct ConfigInPieces {
    ConfigInPieces(GraphConfigPieces made, std::string base, std::string plugin)
        : pieces(std::move(made)), basePath(std::move(base)), name(std::move(plugin)) {}

    GraphConfigPieces pieces;
    std::string basePath;
    std::string name;
    bool started = false;  // a piece has been made
    bool warnedLostCharacters = false;
  };

  // A command's reply, or the fetch that makes it after its wait, or the config made in pieces.
  struct Answer {
    std::string reply;
    std::shared_ptr<PendingFetch> fetch;
    std::shared_ptr<ConfigInPieces> config;
  };

  Answer StartCommand(const std::string& line);
  // How the next piece of the config is made on a worker.
  LineServer::NextPiece MoreOf(const std::shared_ptr<ConfigInPieces>& config,
                               const SlowWork& continueSlow);
  // The next piece; more: others follow. A file that fails before its first piece is answered as
  // a file refused; after, the connection closes.
  LineServer::Reply NextConfigPiece(ConfigInPieces& config, bool& more);
  std::string FinishFetch(PendingFetch& fetch);
  // The "cmd:" event of the line.
  void LogCommandLine(const std::string& line);
  // The counted reply to "list" from the folder's entries.
  std::string ListReply(const std::vector<FolderEntry>& entries, const std::string& basePath);

  Platform& FPlatform;
  TAgentState& FState;
  Telemetry& FTelemetry;
  RefusedFileWarnings FRefusedFiles;
  KeptPluginList FKeptList;
};

}  // namespace brindvel
