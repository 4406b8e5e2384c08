/*
 * Holds one handle to the system's event log, opened by RegisterSource and closed by the
 * destructor. The name is read when the source is registered, so SetAppName has to come before
 * that. Until registration succeeds, the Log methods write nothing and answer false.
 */
#include "platform/NTEventLog.h"

namespace brindvel {
namespace {
constexpr const char* kPlaceholderAppName = "NTEventLog";
}

TvamNTEventLog::TvamNTEventLog(EventSource& system)
    : FSystem(system), FAppName(kPlaceholderAppName) {}

TvamNTEventLog::~TvamNTEventLog() {
  // A handle of 0 means that no source was opened, so there is nothing to close.
  if (FEventSource != 0) FSystem.CloseSource(FEventSource);
}

void TvamNTEventLog::SetAppName(const std::string& name) {
  if (name == FAppName) return;
  FAppName = name.empty() ? kPlaceholderAppName : name;
}

void TvamNTEventLog::RegisterSource() {
  // A registration that fails throws here, before the handle or FEnabled is touched.
  RegisterApplication();
  FEventSource = FSystem.OpenSource(FAppName);
  if (FEventSource == 0) {
    FEnabled = false;
    throw ENTLogError("Unable to register event source.");
  }
  FEnabled = true;
}

void TvamNTEventLog::RegisterApplication() {
  if (!FSystem.RegisterApplication(FAppName)) throw ENTLogError("Unable to register application.");
}

bool TvamNTEventLog::LogInformation(const std::string& text) {
  return Report(eventtype::kInformation, kEventIdInformation, text);
}

bool TvamNTEventLog::LogWarning(const std::string& text) {
  return Report(eventtype::kWarning, kEventIdWarning, text);
}

bool TvamNTEventLog::LogError(const std::string& text) {
  return Report(eventtype::kError, kEventIdError, text);
}

bool TvamNTEventLog::Report(std::uint16_t type, std::uint32_t eventId, const std::string& text) {
  if (!FEnabled) return false;
  return FSystem.Report(FEventSource, type, eventId, text);
}

}  // namespace brindvel
