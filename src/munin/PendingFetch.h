#pragma once

#include <optional>
#include <string>

#include "lib/CircularBuffer.h"
#include "munin/MuninPlugin.h"
#include "munin/RefusedFileWarnings.h"
#include "platform/Platform.h"
#include "plugins/PluginFolders.h"

namespace brindvel {

// A fetch answered in two halves around the wait that its rate counters need, so that no thread is
// held while it waits: first the built-in graph's values, the plug-in file's events and the first
// collect of its counters; kFetchRateWaitMs later the second collect and the reply. A fetch dropped
// between its halves closes its query as it goes.
class PendingFetch {
 public:
  PendingFetch(Platform& platform, const PluginFolders& folders, RefusedFileWarnings& refused,
               const TCircularBuffer& cpuHistory, const std::string& basePath,
               const std::string& name);

  // Whether the reply waits kFetchRateWaitMs before Finish.
  bool Waits() const;
  // The whole reply, ended by the line with the dot.
  std::string Finish();

 private:
  std::string FReply;
  std::optional<TMuninPlugin> FPlugin;
};

}  // namespace brindvel
