#pragma once

#include <dirent.h>

#include <memory>
#include <string>
#include <string_view>

namespace brindvel {

// The system's text for an errno value.
std::string SystemErrorText(int error);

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
