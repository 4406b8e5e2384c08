#include "platform/linux/LinuxEventSource.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

namespace brindvel {
namespace {
constexpr EventSourceHandle kStandardError = STDERR_FILENO + 1;  // any non-zero handle
// How long one line may wait for a reader of standard error that does not take it.
constexpr std::chrono::milliseconds kLineWait{1000};

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// Writes the bytes within the bound, or gives up: how many were written. Standard error is shared
// with whoever else holds it (a shell, systemd), so its flags stay as they are: each write waits in
// poll() until the descriptor can take bytes, and then writes at most PIPE_BUF of them, which a
// pipe takes whole at once. A socket (the journal's stream) is written with MSG_DONTWAIT. A
// descriptor that was made non-blocking by another holder answers EAGAIN and is waited for the same
// way.
std::size_t WriteWithin(int fd, std::string_view bytes, std::chrono::milliseconds bound) {
  using Clock = std::chrono::steady_clock;
  const std::size_t size = bytes.size();
  const auto deadline = Clock::now() + bound;
  const bool socket = IsSocket(fd);
  while (!bytes.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd writable{fd, POLLOUT, 0};
    const int ready = poll(&writable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (writable.revents & (POLLERR | POLLNVAL)) != 0) break;
    const std::size_t piece = std::min<std::size_t>(bytes.size(), PIPE_BUF);
    const ssize_t written = socket ? send(fd, bytes.data(), piece, MSG_DONTWAIT | MSG_NOSIGNAL)
                                   : write(fd, bytes.data(), piece);
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A full disk (ENOSPC), a reader gone (EPIPE) and the like: the line is lost, nothing more.
    if (written <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return size - bytes.size();
}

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

bool LinuxEventSource::Report(EventSourceHandle, std::uint16_t type, std::uint32_t,
                              const std::string& text) {
  // Control bytes escaped, so that an event is always one line that begins with its priority. A
  // line that was cut short ends before the next one begins.
  const std::string line = (FLineCut.load() ? "\n" : "") + std::string(PriorityPrefix(type)) +
                           EscapeControlBytes(text) + "\n";
  const std::size_t written = WriteWithin(STDERR_FILENO, line, kLineWait);
  if (written > 0) FLineCut = written < line.size();
  return written == line.size();
}

void LinuxEventSource::CloseSource(EventSourceHandle) {}

LinuxEventSource& LinuxEventSource::ForThisProcess() {
  static LinuxEventSource* const source = new LinuxEventSource;
  return *source;
}

}  // namespace brindvel
