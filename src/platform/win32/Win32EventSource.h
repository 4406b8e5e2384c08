#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The Application event log: the source's registry entry names this executable as the file that
// carries the message table.
class Win32EventSource final : public EventSource {
 public:
  // The process's one event source. It is never destroyed: an event writer that the stop left
  // behind, stuck in a write, may still be inside it when the program ends.
  static Win32EventSource& ForThisProcess();

  bool RegisterApplication(const std::string& appName) override;
  EventSourceHandle OpenSource(const std::string& appName) override;
  bool Report(EventSourceHandle source, std::uint16_t type, std::uint32_t eventId,
              const std::string& text) override;
  void CloseSource(EventSourceHandle source) override;
};

}  // namespace brindvel
