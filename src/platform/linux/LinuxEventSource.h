#pragma once

#include <atomic>

#include "platform/Platform.h"

namespace brindvel {

// The text with every byte below 0x20 and 0x7F written as \xNN (lower-case hexadecimal).
std::string EscapeControlBytes(const std::string& text);

// The event log of a daemon under systemd: one line per event on standard error, with the priority
// prefix that the journal reads (<6> information, <4> warning, <3> error). A line that standard
// error does not take within a second is given up, so a reader that stops reading holds up no
// writer for long.
class LinuxEventSource final : public EventSource {
 public:
  // The process's one event source. It is never destroyed: an event writer that the stop left
  // behind, stuck in a write, may still be inside it when the program ends.
  static LinuxEventSource& ForThisProcess();

  bool RegisterApplication(const std::string& appName) override;
  EventSourceHandle OpenSource(const std::string& appName) override;
  bool Report(EventSourceHandle source, std::uint16_t type, std::uint32_t eventId,
              const std::string& text) override;
  void CloseSource(EventSourceHandle source) override;

 private:
  // The last line written to was given up part-way.
  std::atomic<bool> FLineCut{false};
};

}  // namespace brindvel
