#include "munin/MuninPlugin.h"

#include "eventlog/LogEvent.h"
#include "munin/MuninPerfData.h"
#include "munin/MuninTexts.h"
#include "plugins/MuninFileNames.h"
#include "shared/CounterBatch.h"

namespace brindvel {

TMuninPlugin::TMuninPlugin(Platform& platform, std::string basePath, std::string name)
    : FPlatform(platform), FName(std::move(name)), FBasePath(std::move(basePath)) {}

void TMuninPlugin::StartFetch(const std::string& definition) {
  const std::string file = PluginFileName(FBasePath, FName);
  FFields = PluginCountersOf(definition);
  KeepFirstCounters(FFields, kMaxPluginCounters, FPlatform.eventSource, file);
  std::vector<std::string> counterPaths;
  counterPaths.reserve(FFields.size());
  for (const PluginCounter& field : FFields) counterPaths.push_back(field.counterPath);
  // One query for the whole plug-in, so the fetch waits once however many counters it has.
  FBatch = std::make_unique<CounterBatch>(FPlatform, std::move(counterPaths));
  if (FBatch->AnyAdded()) FBatch->Collect();
}

bool TMuninPlugin::Waits() const {
  return FBatch && FBatch->AnyAdded();
}

void TMuninPlugin::FinishFetch(std::string& reply) {
  if (!FBatch) return;
  if (Waits()) FBatch->Collect();
  std::vector<CounterReading> readings = FBatch->Read();
  FBatch.reset();
  // The events of counters without value come in the order of the counters.
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    // A counter without a value still gets its line, with 0.
    TMuninPerfData counter(FPlatform.eventSource, FFields[i].counterPath, std::move(readings[i]));
    reply += FFields[i].field + munin::kValueSuffix + counter.FormatValue(2) + "\n";
  }
}

}  // namespace brindvel
