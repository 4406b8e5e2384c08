/*
 * Wraps descriptors, whole-file reads and writes, and directory listings so that they are released
 * on every path while errno still tells callers why something failed.
 */
#include "platform/linux/LinuxFileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brindvel {

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

UniqueFd::~UniqueFd() {
  const int error = errno;
  Close();
  errno = error;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Close();
    FFd = other.Release();
  }
  return *this;
}

int UniqueFd::Release() {
  const int fd = FFd;
  FFd = -1;
  return fd;
}

bool UniqueFd::Close() {
  if (FFd < 0) return true;
  // Release comes first, so the descriptor is forgotten even when close fails and is not closed
  // twice; its number may already belong to another file.
  return close(Release()) == 0;
}

bool ReadAll(const std::string& path, std::string& contents) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  contents.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string ReadOrEmpty(const std::string& path) {
  std::string contents;
  // Drops the part read before an error.
  if (!ReadAll(path, contents)) contents.clear();
  return contents;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // Counting 0 as failure keeps the loop from spinning without progress.
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

DirectoryListing OpenDirectory(const std::string& path) {
  return DirectoryListing(opendir(path.c_str()));
}

}  // namespace brindvel
