/*
 * Keeps running totals in atomics and writes them out as metric families. A request is turned into
 * a slot of one fixed label table when it is counted, and Write walks the same table, so the slot
 * order ties counting and writing together. Connection totals are changed from outside through
 * Connections, while probe counts are asked from the watched volumes and files at each write. No
 * lock spans a write: totals are loaded one by one, so a scrape under load can mix values from
 * slightly different moments.
 */
#include "shared/Telemetry.h"

#include <string>

namespace brindvel {
namespace {

struct RequestLabel {
  const char* protocol;
  const char* request;
};

// Slots of the request counts. Each protocol ends with its catch-all "other".
constexpr RequestLabel kRequestLabels[] = {
    {"numbered", "1"},   {"numbered", "2"},    {"numbered", "3"},     {"numbered", "4"},
    {"numbered", "5"},   {"numbered", "6"},    {"numbered", "7"},     {"numbered", "8"},
    {"numbered", "9"},   {"numbered", "10"},   {"numbered", "other"}, {"munin", "list"},
    {"munin", "config"}, {"munin", "fetch"},   {"munin", "quit"},     {"munin", "cap"},
    {"munin", "other"},  {"http", "/metrics"}, {"http", "other"}};
// These are indexes into kRequestLabels and must move with its rows. Numbered request n sits at n
// - 1, so 10 has slot 9 and slot 10 is the catch-all; the known Munin commands take 11 to 15.
constexpr std::size_t kNumberedOther = 10;
constexpr std::size_t kMuninFirst = 11;
constexpr std::size_t kMuninOther = 16;
constexpr std::size_t kHttpMetrics = 17;
constexpr std::size_t kHttpOther = 18;
static_assert(std::size(kRequestLabels) == 19);

// Indexed by the value of Telemetry::Port, so the order must stay that of its enumerators.
constexpr const char* kPortProtocols[] = {"numbered", "munin", "http"};

// A counter family: one sample of the same count of every slot of Counts.
template <class Counts>
struct CounterFamily {
  const char* name;
  const char* help;
  // A pointer to member lets one loop read a different count of the same struct for each family.
  std::atomic<std::uint64_t> Counts::*count;
};

}  // namespace

// The slot is not checked here, so callers must pass one below kRequestSlots. Relaxed order is
// enough because no other data depends on these totals; a scrape between the two additions may see
// a request without its error.
void Telemetry::Count(std::size_t slot, bool errorReply) {
  // Ties the label table to the array size in the header, since Write uses one index for both. The
  // check sits in a member because kRequestSlots is private.
  static_assert(std::size(kRequestLabels) == kRequestSlots);
  FRequests[slot].served.fetch_add(1, std::memory_order_relaxed);
  if (errorReply) FRequests[slot].errors.fetch_add(1, std::memory_order_relaxed);
}

// A reply shorter than five characters is compared as it is, so "ERR" is no error reply. The case
// counts too.
bool IsNumberedErrorReply(std::string_view reply) {
  return reply.substr(0, 5) == "ERROR";
}

// The test for an empty reply must come first, since front() needs at least one character.
bool IsMuninErrorReply(std::string_view reply) {
  return reply.empty() || reply.front() == '#';
}

void Telemetry::CountNumberedRequest(std::int32_t number, std::string_view reply) {
  // Request 10 gives slot 9, while 0, 11 and negative numbers give slot 10. The range is checked
  // before the cast, which would turn a negative number into a huge index.
  const std::size_t slot =
      number >= 1 && number <= 10 ? static_cast<std::size_t>(number - 1) : kNumberedOther;
  Count(slot, IsNumberedErrorReply(reply));
}

void Telemetry::CountMuninCommand(std::string_view command, std::string_view reply) {
  // Starting from the catch-all leaves any word that matches none of slots 11 to 15 there, and the
  // call below then counts it as an error whatever the reply.
  std::size_t slot = kMuninOther;
  for (std::size_t i = kMuninFirst; i < kMuninOther; ++i) {
    if (command == kRequestLabels[i].request) slot = i;
  }
  Count(slot, slot == kMuninOther || IsMuninErrorReply(reply));
}

void Telemetry::CountHttpRequest(std::string_view path, bool errorReply) {
  Count(path == "/metrics" ? kHttpMetrics : kHttpOther, errorReply);
}

void Telemetry::CountSamplerTick(std::chrono::steady_clock::duration duration) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  // Whole nanoseconds add up without rounding; Write divides the sum by 1e9, so ticks of 1.5 and
  // 2.5 ms come out as 0.004 seconds.
  FTickNanoseconds.fetch_add(static_cast<std::uint64_t>(nanoseconds), std::memory_order_relaxed);
  FTicks.fetch_add(1, std::memory_order_relaxed);
}

void Telemetry::WriteProbes(ExpositionWriter& writer) const {
  // Both pointers stay null until WatchProbes is called; the three families are then left out
  // altogether.
  if (FVolumes == nullptr || FFiles == nullptr) return;
  // The counts are taken once for each source, so the three families below come from the same
  // reading.
  const std::pair<const char*, DeadlineProbes::Counts> probes[] = {
      {"drive", FVolumes->Probes()}, {"file_search", FFiles->Probes()}};
  writer.Family("brindvel_probes_stuck", "gauge",
                "Calls to the system left running past their deadline, at most one per drive or "
                "volume: their drive or volume does not answer.");
  for (const auto& [probe, counts] : probes) {
    writer.Sample("brindvel_probes_stuck", {{"probe", probe}},
                  static_cast<std::int64_t>(counts.stuck.size()));
  }
  writer.Family("brindvel_probe_timeouts_total", "counter",
                "Calls to the system that passed their deadline and answered as failing.");
  for (const auto& [probe, counts] : probes) {
    writer.Sample("brindvel_probe_timeouts_total", {{"probe", probe}},
                  static_cast<std::int64_t>(counts.timedOut));
  }
  writer.Family("brindvel_probe_refusals_total", "counter",
                "Calls answered as failing at once, without asking the system, while their drive "
                "or volume (or too many others) did not answer.");
  for (const auto& [probe, counts] : probes) {
    writer.Sample("brindvel_probe_refusals_total", {{"probe", probe}},
                  static_cast<std::int64_t>(counts.failedAtOnce));
  }
}

void Telemetry::Write(ExpositionWriter& writer) const {
  const CounterFamily<RequestCount> requestFamilies[] = {
      {"brindvel_requests_total", "Requests served, by protocol and request number or command.",
       &RequestCount::served},
      {"brindvel_error_replies_total",
       "Requests answered with an error, by protocol and request number or command.",
       &RequestCount::errors}};
  for (const auto& family : requestFamilies) {
    writer.Family(family.name, "counter", family.help);
    // Slots that are still 0 are written too, so a series is there before its first request.
    for (std::size_t i = 0; i < kRequestSlots; ++i) {
      writer.Sample(
          family.name,
          {{"protocol", kRequestLabels[i].protocol}, {"request", kRequestLabels[i].request}},
          static_cast<std::int64_t>((FRequests[i].*family.count).load(std::memory_order_relaxed)));
    }
  }

  const CounterFamily<ConnectionCounters> connectionFamilies[] = {
      {"brindvel_connections_accepted_total", "Connections accepted, per listening port.",
       &ConnectionCounters::accepted},
      {"brindvel_connections_refused_total",
       "Connections refused by the allow list, per listening port.", &ConnectionCounters::refused},
      {"brindvel_connections_evicted_total",
       "Connections closed to make room at the connection cap, per listening port.",
       &ConnectionCounters::evicted},
      {"brindvel_connections_timed_out_total",
       "Connections closed after the idle time-out, per listening port.",
       &ConnectionCounters::timedOut}};
  const auto portLabels = [](std::size_t i, std::uint16_t port) {
    return MetricLabels{{"protocol", kPortProtocols[i]}, {"port", std::to_string(port)}};
  };
  for (const auto& family : connectionFamilies) {
    writer.Family(family.name, "counter", family.help);
    for (std::size_t i = 0; i < FPorts.size(); ++i) {
      // Loaded once, so that the test for a closed port and the label use the same number even
      // when the listener changes it meanwhile.
      const std::uint16_t port = FPorts[i].port.load();
      if (port == 0) continue;
      writer.Sample(family.name, portLabels(i, port),
                    static_cast<std::int64_t>((FPorts[i].*family.count).load()));
    }
  }
  // The request port has handshakes to count only when RequestTls is on.
  constexpr auto kHandshakeFailures = "brindvel_tls_handshake_failures_total";
  writer.Family(kHandshakeFailures, "counter",
                "TLS handshakes that failed, per listening port that speaks TLS.");
  for (std::size_t i = 0; i < FPorts.size(); ++i) {
    const std::uint16_t port = FPorts[i].port.load();
    // Only the numbered port depends on RequestTls here; the other two get a sample whenever they
    // are open.
    if (port != 0 && (FRequestPortTls || i != static_cast<std::size_t>(Port::kNumbered)))
      writer.Sample(kHandshakeFailures, portLabels(i, port),
                    static_cast<std::int64_t>(FPorts[i].tlsHandshakeFailures.load()));
  }
  writer.Family("brindvel_connections_open", "gauge", "Connections open, per listening port.");
  for (std::size_t i = 0; i < FPorts.size(); ++i) {
    const std::uint16_t port = FPorts[i].port.load();
    if (port != 0)
      writer.Sample("brindvel_connections_open", portLabels(i, port), FPorts[i].open.load());
  }

  writer.Family("brindvel_sampler_tick_duration_seconds", "summary",
                "Time the sampler's ticks took.");
  // Sum and count without quantiles: the mean tick over a period is the growth of the sum divided
  // by the growth of the count.
  writer.Sample("brindvel_sampler_tick_duration_seconds_sum", {},
                static_cast<double>(FTickNanoseconds.load(std::memory_order_relaxed)) / 1e9);
  writer.Sample("brindvel_sampler_tick_duration_seconds_count", {},
                static_cast<std::int64_t>(FTicks.load(std::memory_order_relaxed)));

  WriteProbes(writer);

  // Leaving the family out at 0 avoids a sample that would read as a certificate ended in 1970.
  if (const std::int64_t expiry = FTlsCertificateExpiry.load(); expiry != 0) {
    writer.Family("brindvel_tls_certificate_expiry_timestamp_seconds", "gauge",
                  "When the TLS certificate of the ports that speak TLS ends.");
    writer.Sample("brindvel_tls_certificate_expiry_timestamp_seconds", {}, expiry);
  }
}

}  // namespace brindvel
