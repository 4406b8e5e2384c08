/*
 * Runs both halves of a plug-in's fetch on the calling thread and returns the reply as one string.
 */
#include "PluginFetch.h"

#include "munin/MuninPlugin.h"

namespace brindvel::fakes {

std::string FetchPluginValues(Platform& platform, const std::string& basePath,
                              const std::string& name, std::uint32_t maxFileBytes) {
  const PluginFolders folders(platform.files, basePath, maxFileBytes);
  TMuninPlugin plugin(platform, basePath, name);
  plugin.StartFetch(folders);
  // Must fall between the two halves; a FakeClock records this wait without sleeping.
  if (plugin.Waits()) platform.clock.Sleep(kFetchRateWaitMs);
  std::string reply;
  plugin.FinishFetch(reply);
  return reply;
}

}  // namespace brindvel::fakes
