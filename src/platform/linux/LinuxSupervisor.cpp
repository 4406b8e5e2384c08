#include "platform/linux/LinuxSupervisor.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/linux/LinuxFileIo.h"

namespace brindvel {
namespace {

constexpr std::uint64_t kFeedsPerWatchdogPeriod = 3;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// A positive decimal number, or empty when the text is not one.
std::optional<std::uint64_t> PositiveNumber(const std::string& text) {
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::uint64_t number = std::stoull(text);
  if (number == 0) return std::nullopt;
  return number;
}

// A status is one line: a line break would start another assignment.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

LinuxSupervisor::LinuxSupervisor() : FSocketName(Variable("NOTIFY_SOCKET")) {
  if (FSocketName.empty()) return;
  const auto watchdogUsec = PositiveNumber(Variable("WATCHDOG_USEC"));
  // A watchdog set for another process (the variables were inherited) is not this one's.
  const auto watchdogPid = PositiveNumber(Variable("WATCHDOG_PID"));
  if (!watchdogUsec || (watchdogPid && *watchdogPid != static_cast<std::uint64_t>(getpid()))) {
    return;
  }
  const std::uint64_t intervalMs = *watchdogUsec / 1000 / kFeedsPerWatchdogPeriod;
  FWatchdogIntervalMs =
      static_cast<std::uint32_t>(std::clamp<std::uint64_t>(intervalMs, 1, 0x7FFFFFFF));
}

void LinuxSupervisor::ReportReady(const std::string& status) {
  Send("READY=1\nSTATUS=" + OneLine(status));
}

void LinuxSupervisor::ReportStatus(const std::string& status) {
  Send("STATUS=" + OneLine(status));
}

void LinuxSupervisor::ReportStopping() {
  Send("STOPPING=1");
}

void LinuxSupervisor::FeedWatchdog() {
  Send("WATCHDOG=1");
}

void LinuxSupervisor::Send(const std::string& message) const {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (FSocketName.size() < 2 || FSocketName.size() > sizeof address.sun_path - 1) return;
  std::memcpy(address.sun_path, FSocketName.data(), FSocketName.size());
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + FSocketName.size());
  // A socket of its own per report: any thread may report, and a manager that went away costs
  // nothing but a failed send.
  const UniqueFd socketFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socketFd) return;
  static_cast<void>(sendto(socketFd.Get(), message.data(), message.size(), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&address), length));
}

}  // namespace brindvel
