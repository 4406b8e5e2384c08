/*
 * Runs a plug-in's fetch synchronously on the calling thread, from definition lookup to reply
 * text, with no message loop.
 */
#include "PluginFetch.h"

#include "munin/MuninPlugin.h"
#include "plugins/PluginFolders.h"

namespace brindvel::fakes {

std::string FetchPluginValues(Platform& platform, const std::string& basePath,
                              const std::string& name, std::uint32_t maxFileBytes) {
  const PluginFile definition = PluginFolders(platform, basePath, maxFileBytes).Plugin(name);
  // A refused definition gives an empty reply before any collect starts.
  if (definition.refusal != FolderFileRefusal::kNone) return {};
  TMuninPlugin plugin(platform, basePath, name);
  plugin.StartFetch(definition.contents);
  // On a FakeClock this only records the wait, so no real time passes.
  if (plugin.Waits()) platform.clock.Sleep(kFetchRateWaitMs);
  std::string reply;
  plugin.FinishFetch(reply);
  return reply;
}

}  // namespace brindvel::fakes
