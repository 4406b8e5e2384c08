#include "platform/linux/LinuxProcessList.h"

#include <dirent.h>
#include <unistd.h>

#include <string_view>

#include "lib/FileNamePart.h"
#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxProcParsers.h"

namespace brindvel {
namespace {

// The kernel marks the link of an executable replaced since the start; the process still runs it.
constexpr std::string_view kDeletedMark = " (deleted)";

std::string Executable(const std::string& processDirectory) {
  char path[4096];
  const ssize_t length = readlink((processDirectory + "/exe").c_str(), path, sizeof path);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
    std::string executable(path, static_cast<std::size_t>(length));
    if (executable.ends_with(kDeletedMark))
      executable.resize(executable.size() - kDeletedMark.size());
    return executable;
  }
  const std::string command = ReadOrEmpty(processDirectory + "/comm");
  return command.substr(0, command.find('\n'));
}

}  // namespace

bool LinuxProcessList::RunningExecutableNames(std::vector<std::string>& names) {
  const DirectoryListing proc = OpenDirectory("/proc");
  if (!proc) return false;
  std::vector<std::string> found;
  while (const dirent* entry = readdir(proc.get())) {
    if (!IsProcessId(entry->d_name)) continue;
    // A process that ended while the list was taken leaves nothing to read.
    const std::string executable = Executable(std::string("/proc/") + entry->d_name);
    if (!executable.empty()) found.emplace_back(FileNamePart(executable, '/'));
  }
  names = std::move(found);
  return true;
}

}  // namespace brindvel
