#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The text with every byte below 0x20 and 0x7F written as \xNN (lower-case hexadecimal).
std::string EscapeControlBytes(const std::string& text);

// The event log of a daemon under systemd: one line per event on standard error, with the priority
// prefix that the journal reads (<6> information, <4> warning, <3> error).
class LinuxEventSource final : public EventSource {
 public:
  bool RegisterApplication(const std::string& appName) override;
  EventSourceHandle OpenSource(const std::string& appName) override;
  void Report(EventSourceHandle source, std::uint16_t type, std::uint32_t eventId,
              const std::string& text) override;
  void CloseSource(EventSourceHandle source) override;
};

}  // namespace brindvel
