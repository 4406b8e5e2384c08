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

std::string EscapeControlBytes(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      escaped += c;
      continue;
    }
    escaped += "\\x";
    escaped += kHex[byte >> 4];
    escaped += kHex[byte & 0xF];
  }
  return escaped;
}

bool LinuxEventSource::RegisterApplication(const std::string&) {
  return true;
}

EventSourceHandle LinuxEventSource::OpenSource(const std::string&) {
  return kStandardError;
}

void LinuxEventSource::Report(EventSourceHandle, std::uint16_t type, std::uint32_t,
                              const std::string& text) {
  // One write per line, so lines from several threads never interleave; control bytes escaped, so
  // that an event is always one line that begins with its priority.
  const std::string line = PriorityPrefix(type) + EscapeControlBytes(text) + "\n";
  const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  static_cast<void>(written);  // a refused report is ignored
}

void LinuxEventSource::CloseSource(EventSourceHandle) {}

}  // namespace brindvel
