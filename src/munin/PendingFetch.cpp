/*
 * Builds the reply to a fetch in FReply: the constructor puts in the built-in values and starts
 * the plug-in's counters, and Finish adds the counter values and the closing dot. Callers ask
 * Waits in between and let the wait pass when it is true. Without a usable plug-in file FPlugin
 * stays empty and nothing waits.
 */
#include "munin/PendingFetch.h"

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "munin/BuiltinGraphs.h"
#include "munin/MuninTexts.h"
#include "plugins/MuninFileNames.h"

namespace brindvel {

PendingFetch::PendingFetch(Platform& platform, const PluginFolders& folders,
                           RefusedFileWarnings& refused, const TCircularBuffer& cpuHistory,
                           const std::string& basePath, const std::string& name) {
  if (name == "df") FReply += DiskGraphValues(platform.volumes);
  if (name == "cpu") FReply += CpuGraphValue(cpuHistory);
  // A plug-in file of a built-in name adds its values after the built-in ones. The file is looked
  // up once: what decides the branch is what the plug-in reads.
  const PluginFile definition = folders.Plugin(name);
  const FolderFileRefusal refusal = definition.refusal;
  if (definition.lostCharacters) {
    refused.WarnLostCharacters(platform.eventSource, PluginFileName(basePath, name));
  }
  if (refusal == FolderFileRefusal::kNone) {
    FPlugin.emplace(platform, basePath, name);
    FPlugin->StartFetch(definition.contents);
  } else if (refusal == FolderFileRefusal::kMissing) {
    // FReply is left as it is, so df and cpu still answer with their built-in values; another name
    // gets the dot line alone.
    LogClientEvent(platform.eventSource, ClientEvent::kMissingPlugin,
                   munin::kMissingPluginBegin + PluginFileName(basePath, CutClientText(name)) +
                       munin::kFileNameEnd,
                   kSeverityError);
  } else {
    refused.Warn(platform.eventSource, PluginFileName(basePath, name), refusal);
  }
}

bool PendingFetch::Waits() const {
  return FPlugin && FPlugin->Waits();
}

std::string PendingFetch::Finish() {
  if (FPlugin) FPlugin->FinishFetch(FReply);
  // Dropping the plug-in leaves Waits false from here on.
  FPlugin.reset();
  return FReply + munin::kEndOfReply;
}

}  // namespace brindvel
