#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "lib/ExpositionWriter.h"
#include "platform/Platform.h"
#include "shared/ConnectionCounters.h"

namespace brindvel {

// Replies that count as error replies: a numbered reply that begins with "ERROR"; a Munin reply
// that is empty (an unknown command) or a comment (a missing configuration).
bool IsNumberedErrorReply(std::string_view reply);
bool IsMuninErrorReply(std::string_view reply);

// The agent's own counts: requests served and error replies per protocol and request, connections
// per listening port, and the sampler's ticks. Counted from any thread, read by the scrape.
// Request labels come from a fixed table, so no client can make new series.
class Telemetry {
 public:
  enum class Port { kNumbered, kMunin, kMetrics };

  // A numbered request by its number (0 when it has none) and its reply.
  void CountNumberedRequest(std::int32_t number, std::string_view reply);
  // A Munin command line's first word and its reply; an unknown command is an error reply too.
  void CountMuninCommand(std::string_view command, std::string_view reply);
  // A request on the metrics port; errorReply for any status but 200.
  void CountHttpRequest(std::string_view path, bool errorReply);
  void CountSamplerTick(std::chrono::steady_clock::duration duration);
  // When the TLS certificate served ends, in seconds since 1970; set at start, before any scrape,
  // and at each reload.
  void SetTlsCertificateExpiry(std::int64_t secondsSince1970) {
    FTlsCertificateExpiry = secondsSince1970;
  }

  // Whether the request port speaks TLS (RequestTls); set once at start, before any scrape.
  void SetRequestPortTls(bool speaksTls) { FRequestPortTls = speaksTls; }

  // The drives and the file searches whose calls are probed with a deadline; set once, before any
  // scrape.
  void WatchProbes(const Volumes& volumes, const Files& files) {
    FVolumes = &volumes;
    FFiles = &files;
  }

  ConnectionCounters& Connections(Port port) { return FPorts[static_cast<std::size_t>(port)]; }

  // The families of the counts above; ports not open are left out.
  void Write(ExpositionWriter& writer) const;

 private:
  struct RequestCount {
    std::atomic<std::uint64_t> served{0};
    std::atomic<std::uint64_t> errors{0};
  };
  void Count(std::size_t slot, bool errorReply);
  void WriteProbes(ExpositionWriter& writer) const;

  static constexpr std::size_t kRequestSlots = 19;
  std::array<RequestCount, kRequestSlots> FRequests;
  std::array<ConnectionCounters, 3> FPorts;
  std::atomic<std::uint64_t> FTicks{0};
  std::atomic<std::uint64_t> FTickNanoseconds{0};
  // 0: no port uses TLS.
  std::atomic<std::int64_t> FTlsCertificateExpiry{0};
  std::atomic<bool> FRequestPortTls{false};
  const Volumes* FVolumes = nullptr;
  const Files* FFiles = nullptr;
};

// Counts the sampler tick it lives through.
class SamplerTickTimer {
 public:
  explicit SamplerTickTimer(Telemetry& telemetry)
      : FTelemetry(telemetry), FStart(std::chrono::steady_clock::now()) {}
  ~SamplerTickTimer() { FTelemetry.CountSamplerTick(std::chrono::steady_clock::now() - FStart); }
  SamplerTickTimer(const SamplerTickTimer&) = delete;
  SamplerTickTimer& operator=(const SamplerTickTimer&) = delete;

 private:
  Telemetry& FTelemetry;
  const std::chrono::steady_clock::time_point FStart;
};

}  // namespace brindvel
