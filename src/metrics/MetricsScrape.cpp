/*
 * Builds the metrics page as one text. ScrapeMetrics passes a single writer through the sections,
 * and the order of its calls is the order of the page. Sections that need several values for one
 * subject gather them first and write afterwards, since the samples of a family belong together
 * under its header. State that outlasts a scrape is held in the ScrapeCounters passed in, not
 * here.
 */
#include "metrics/MetricsScrape.h"

#include <chrono>
#include <set>
#include <utility>

#include "lib/ExpositionWriter.h"
#include "metrics/PluginFields.h"
#include "metrics/ProcessMetrics.h"
#include "plugins/DiskGraphDrives.h"

namespace brindvel {
namespace {

void WriteAgentReadings(ExpositionWriter& writer, const AgentReadings& readings) {
  writer.Family("brindvel_build_info", "gauge", "The agent's version (request 1); always 1.");
  writer.Sample("brindvel_build_info", {{"version", readings.version}}, std::int64_t{1});

  // These gauges share one shape, a whole number without labels, so another of that kind needs
  // just a row here.
  const struct {
    const char* name;
    const char* help;
    std::int64_t value;
  } sampled[] = {{"brindvel_system_uptime_seconds", "Time since the system started (request 3).",
                  readings.uptimeSeconds},
                 {"brindvel_memory_commit_limit_bytes",
                  "Memory commit limit (request 7, first number).", readings.commitLimitBytes},
                 {"brindvel_memory_committed_bytes", "Committed memory (request 7, second number).",
                  readings.committedBytes}};
  for (const auto& value : sampled) {
    writer.Family(value.name, "gauge", value.help);
    writer.Sample(value.name, {}, value.value);
  }

  writer.Family("brindvel_cpu_load_ratio", "gauge",
                "Total CPU load averaged over the last minutes of the 24-hour history of 5-second "
                "samples: request 2's whole percent divided by 100.");
  // The index ties the two arrays together: cpuLoadPercent[i] is the average over
  // kCpuLoadMinutes[i] minutes. Dividing by 100.0 rather than 100 keeps the fraction, so 37
  // percent becomes 0.37 and not 0.
  for (std::size_t i = 0; i < kCpuLoadMinutes.size(); ++i) {
    writer.Sample("brindvel_cpu_load_ratio", {{"minutes", std::to_string(kCpuLoadMinutes[i])}},
                  readings.cpuLoadPercent[i] / 100.0);
  }
}

void WriteDrives(ExpositionWriter& writer, Volumes& volumes) {
  struct DriveSpace {
    std::string drive;
    std::int64_t freeBytes = 0;
    std::int64_t totalBytes = 0;
  };
  // One call gives both numbers of a drive, but they go to two families. Keeping them here asks
  // each drive once, and both families then list the same drives with figures from the same
  // moment.
  std::vector<DriveSpace> drives;
  for (const char letter : DiskGraphDrives(volumes)) {
    // The inner braces build a two-character string from the letter and the colon, such as "C:",
    // which is also the label's text.
    DriveSpace space{{UpperDriveLetter(letter), ':'}};
    // A drive that cannot be asked is missing from both families instead of showing a size of 0.
    if (volumes.DiskFreeSpace(space.drive[0], space.freeBytes, space.totalBytes)) {
      drives.push_back(space);
    }
  }
  writer.Family(
      "brindvel_drive_free_bytes", "gauge",
      "Bytes free for the agent on each drive of the df graph (request 4, first number).");
  for (const auto& space : drives) {
    writer.Sample("brindvel_drive_free_bytes", {{"drive", space.drive}}, space.freeBytes);
  }
  writer.Family("brindvel_drive_size_bytes", "gauge",
                "Total bytes of each drive of the df graph (request 4, second number).");
  for (const auto& space : drives) {
    writer.Sample("brindvel_drive_size_bytes", {{"drive", space.drive}}, space.totalBytes);
  }
}

void WritePluginFields(ExpositionWriter& writer, Platform& platform, ScrapeCounters& counters,
                       MetricsSource& source) {
  // The definition files are read again on every scrape, so an edited file takes effect at the
  // next one. If that changes the list of paths, counters starts a new query.
  const std::vector<PluginField> fields =
      ReadPluginFields(platform, source.MuninBasePath(), source.MaxPluginFileBytes());
  // One path per field, duplicates included, because readings[i] below is matched to fields[i] by
  // position alone. Filtering has to wait until after the read.
  std::vector<std::string> paths;
  for (const PluginField& field : fields) paths.push_back(field.counterPath);
  // A counter without value (a rate on the first scrape) is left out, and no event is written.
  const std::vector<CounterReading> readings = counters.Read(paths);

  writer.Family("brindvel_munin_field_value", "gauge",
                "Each field of each Munin plug-in definition file, as fetch reads its counter; a "
                "counter without a valid value is left out.");
  // Plug-in names that differ only in case on a case-blind file system would repeat a series.
  std::set<std::pair<std::string, std::string>> written;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The value is tested first, so a field without one does not claim its name: of two equal
    // pairs, the first that has a value is written. The dereference below relies on this test.
    if (!readings[i].value || !written.emplace(fields[i].plugin, fields[i].field).second) continue;
    writer.Sample("brindvel_munin_field_value",
                  {{"plugin", DistinctLabelText(fields[i].plugin)},
                   {"field", DistinctLabelText(fields[i].field)}},
                  *readings[i].value);
  }
}

}  // namespace

std::string ScrapeMetrics(MetricsSource& source, Platform& platform, ScrapeCounters& counters,
                          const Telemetry& telemetry) {
  // A steady clock, so that a change of the system time during the scrape cannot distort the
  // duration.
  const auto start = std::chrono::steady_clock::now();
  ExpositionWriter writer;
  WriteAgentReadings(writer, source.ReadAgentValues());
  WriteDrives(writer, platform.volumes);
  WritePluginFields(writer, platform, counters, source);
  telemetry.Write(writer);
  WriteProcessMetrics(writer, platform.ownProcess);
  // Taken after the other sections so that it covers their work; writing its own family is not
  // counted. The duration is in seconds as a double, so 250 ms gives 0.25.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  writer.Family("brindvel_scrape_duration_seconds", "gauge",
                "Time this scrape took up to this line.");
  writer.Sample("brindvel_scrape_duration_seconds", {}, took.count());
  return writer.Text();
}

}  // namespace brindvel
