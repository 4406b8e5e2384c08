#include "platform/linux/LinuxEventSource.h"

#include <unistd.h>

namespace brindvel {
namespace {
constexpr EventSourceHandle kStandardError = STDERR_FILENO + 1;  // any non-zero handle

const char* PriorityPrefix(std::uint16_t type) {
  switch (type) {
    case eventtype::kError:
      return "<3>";
    case eventtype::kWarning:
      return "<4>";
    default:
      return "<6>";
  }
}
}  // namespace

bool LinuxEventSource::RegisterApplication(const std::string&) {
  return true;
}

EventSourceHandle LinuxEventSource::OpenSource(const std::string&) {
  return kStandardError;
}

void LinuxEventSource::Report(EventSourceHandle, std::uint16_t type, std::uint32_t,
                              const std::string& text) {
  // One write per line, so lines from several threads never interleave.
  const std::string line = PriorityPrefix(type) + text + "\n";
  const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  static_cast<void>(written);  // a refused report is ignored
}

void LinuxEventSource::CloseSource(EventSourceHandle) {}

}  // namespace brindvel
