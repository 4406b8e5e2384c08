#pragma once

#include <stdexcept>
#include <string>

#include "platform/Platform.h"

namespace brindvel {

// Raised when the event source can be neither registered nor opened.
class ENTLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Event identifiers of the message table: severity bits, facility 2, then the code.
inline constexpr std::uint32_t kEventIdInformation = 0x40020001;
inline constexpr std::uint32_t kEventIdWarning = 0x80020003;
inline constexpr std::uint32_t kEventIdError = 0xC0020002;

// One event source, opened for a short use: name it, register it, report, let it go.
class TvamNTEventLog {
 public:
  explicit TvamNTEventLog(EventSource& system);
  ~TvamNTEventLog();
  TvamNTEventLog(const TvamNTEventLog&) = delete;
  TvamNTEventLog& operator=(const TvamNTEventLog&) = delete;

  // An empty name gives the placeholder back.
  void SetAppName(const std::string& name);

  void RegisterSource();
  void RegisterApplication();

  // Each true when the event was written.
  bool LogInformation(const std::string& text);
  bool LogWarning(const std::string& text);
  bool LogError(const std::string& text);

 private:
  bool Report(std::uint16_t type, std::uint32_t eventId, const std::string& text);

  EventSource& FSystem;
  bool FEnabled = false;
  std::string FAppName;
  EventSourceHandle FEventSource = 0;
};

}  // namespace brindvel
