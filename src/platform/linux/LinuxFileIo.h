#pragma once

#include <dirent.h>

#include <memory>
#include <string>
#include <string_view>

namespace brindvel {

// The system's text for an errno value.
std::string SystemErrorText(int error);

// An open file descriptor, closed when it goes; empty (-1) when there is none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : FFd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : FFd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // Leaves errno as it was, so that a failure can be reported after the descriptor is gone.
  ~UniqueFd();

  int Get() const { return FFd; }
  explicit operator bool() const { return FFd >= 0; }
  int Release();
  // Closes now: false when close fails, which for a written file can be the first news of a
  // failed write.
  bool Close();

 private:
  int FFd = -1;
};

// Reads the whole file; false, with errno telling why, when it cannot be opened or read.
bool ReadAll(const std::string& path, std::string& contents);
// The whole file, or empty when it cannot be read: for /proc and /sys, where a missing file
// simply means no data.
std::string ReadOrEmpty(const std::string& path);

// Writes all of the text, going on after partial writes and interruptions.
bool WriteAll(int fd, std::string_view text);

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
// An open directory listing, closed when it goes; null when the directory cannot be opened.
using DirectoryListing = std::unique_ptr<DIR, DirectoryCloser>;
DirectoryListing OpenDirectory(const std::string& path);

}  // namespace brindvel
