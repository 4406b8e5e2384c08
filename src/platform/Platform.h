#pragma once

// The one seam between the agent's rules and the operating system. The core reaches the system only
// through these interfaces: win32/ serves them with real Win32 calls, linux/ with Linux sources,
// and the unit tests with scripted fakes. Every text is 8-bit and taken byte for byte.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/DeadlineProbes.h"

namespace brindvel {

// ---------------------------------------------------------------------------------------------
// Counter library: the Performance Data Helper calls as the agent makes them. Every call returns
// a status (0 for success) and never throws. Calls may come from several threads at once, each
// thread with queries of its own.

using PdhStatus = std::uint32_t;
using PdhQueryHandle = std::uintptr_t;
using PdhCounterHandle = std::uintptr_t;

namespace pdh {
inline constexpr PdhStatus kSuccess = 0x00000000;
inline constexpr PdhStatus kCStatusValidData = 0x00000000;
inline constexpr PdhStatus kCStatusNewData = 0x00000001;
inline constexpr PdhStatus kCStatusNoMachine = 0x800007D0;
inline constexpr PdhStatus kCStatusNoInstance = 0x800007D1;
inline constexpr PdhStatus kMoreData = 0x800007D2;
inline constexpr PdhStatus kCStatusItemNotValidated = 0x800007D3;
inline constexpr PdhStatus kNoData = 0x800007D5;
inline constexpr PdhStatus kCStatusNoObject = 0xC0000BB8;
inline constexpr PdhStatus kCStatusNoCounter = 0xC0000BB9;
inline constexpr PdhStatus kCStatusInvalidData = 0xC0000BBA;
inline constexpr PdhStatus kInvalidHandle = 0xC0000BBC;
inline constexpr PdhStatus kInvalidArgument = 0xC0000BBD;
inline constexpr PdhStatus kCStatusBadCountername = 0xC0000BC0;
inline constexpr PdhStatus kInsufficientBuffer = 0xC0000BC2;
inline constexpr PdhStatus kInvalidData = 0xC0000BC6;
inline constexpr PdhStatus kNotImplemented = 0xC0000BD3;

inline constexpr std::uint32_t kFmtDouble = 0x00000200;
inline constexpr std::uint32_t kFmtLarge = 0x00000400;
// Above the highest detail level (wizard, 400): every counter and instance is listed.
inline constexpr std::uint32_t kDetailAll = 0x00010000;
}  // namespace pdh

// A formatted counter value. Its value fields are used only when CStatus is 0 or 1. A record is
// invalid until a read fills it, so a read that fails without writing is never a valid 0.
struct PdhCounterValue {
  std::uint32_t CStatus = pdh::kCStatusInvalidData;
  std::int64_t largeValue = 0;
  double doubleValue = 0.0;
};

// Valid data or new data: the only statuses whose value is used.
inline bool IsValidData(const PdhCounterValue& value) {
  return value.CStatus == pdh::kCStatusValidData || value.CStatus == pdh::kCStatusNewData;
}

// A read gives a value only when the call succeeded and the value's own status is valid.
inline bool IsValidRead(PdhStatus readStatus, const PdhCounterValue& value) {
  return readStatus == pdh::kSuccess && IsValidData(value);
}

class CounterLibrary {
 public:
  virtual ~CounterLibrary() = default;
  virtual PdhStatus OpenQuery(PdhQueryHandle& query) = 0;
  // fullCounterPath is "\\" + computer name + counter path.
  virtual PdhStatus AddCounter(PdhQueryHandle query, const std::string& fullCounterPath,
                               PdhCounterHandle& counter) = 0;
  // Adds every path as AddCounter would, statuses[i] and counters[i] for path i, resolving them all
  // against one view of the system: a backend that must look at the system to find an instance
  // looks once per batch, not once per counter.
  virtual std::vector<PdhStatus> AddCounters(PdhQueryHandle query,
                                             const std::vector<std::string>& fullCounterPaths,
                                             std::vector<PdhCounterHandle>& counters) {
    std::vector<PdhStatus> statuses(fullCounterPaths.size());
    counters.assign(fullCounterPaths.size(), 0);
    for (std::size_t i = 0; i < fullCounterPaths.size(); ++i) {
      statuses[i] = AddCounter(query, fullCounterPaths[i], counters[i]);
    }
    return statuses;
  }
  virtual PdhStatus CollectQueryData(PdhQueryHandle query) = 0;
  // format is pdh::kFmtLarge or pdh::kFmtDouble.
  virtual PdhStatus GetFormattedCounterValue(PdhCounterHandle counter, std::uint32_t format,
                                             PdhCounterValue& value) = 0;
  virtual PdhStatus CloseQuery(PdhQueryHandle query) = 0;
  // Counter and instance names of an object on the local computer, each list a run of
  // zero-terminated names ended by an empty name. Called with null buffers and lengths 0, it
  // answers pdh::kMoreData with both lengths (characters, terminators included) filled in. Called
  // with buffers too small (the list may have grown since it was sized), it answers
  // pdh::kMoreData too (some releases answer kInvalidArgument or kInsufficientBuffer instead),
  // and the lengths it gives then are not to be relied on.
  virtual PdhStatus EnumObjectItems(const std::string& objectName, char* counterList,
                                    std::uint32_t& counterListLength, char* instanceList,
                                    std::uint32_t& instanceListLength, std::uint32_t detailLevel,
                                    std::uint32_t flags) = 0;
  // Makes the next enumerations see the objects and instances of this moment, for a library that
  // keeps what it found until told; costly there. A library that keeps nothing has nothing to do.
  virtual PdhStatus RefreshObjects() { return pdh::kSuccess; }
};

// ---------------------------------------------------------------------------------------------
// Service manager of this computer.

namespace scm {
inline constexpr std::int32_t kStateStopped = 1;
inline constexpr std::int32_t kStateRunning = 4;
inline constexpr std::uint32_t kServiceWin32 = 0x30;
inline constexpr std::uint32_t kServiceStateAll = 3;
}  // namespace scm

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // The current state of every named service, states[i] for names[i] (1 stopped ... 4 running
  // ... 7 paused), or -1 when the manager cannot be opened, the service does not exist, or its
  // status cannot be queried. Names compare as the manager compares them (without regard to
  // case). One look at the manager answers them all, however many names there are.
  virtual std::vector<std::int32_t> ServiceStates(const std::vector<std::string>& serviceNames) = 0;
  // Appends the names of every service of that type and state, in the manager's order; false
  // when the manager cannot be opened.
  virtual bool ListServices(std::uint32_t serviceType, std::uint32_t serviceState,
                            std::vector<std::string>& names) = 0;
};

// ---------------------------------------------------------------------------------------------
// Running processes.

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // One entry per running process, all taken at one moment: the file name of its executable,
  // without directory. The directory is split off as the system's code page reads the path, so a
  // byte inside a two-byte character is never a separator. False when the list cannot be taken.
  virtual bool RunningExecutableNames(std::vector<std::string>& names) = 0;
};

// ---------------------------------------------------------------------------------------------
// Volumes, addressed by drive letter ('A' to 'Z', upper case).

namespace drive {
inline constexpr std::uint32_t kUnknown = 0;
inline constexpr std::uint32_t kNoRootDir = 1;
inline constexpr std::uint32_t kRemovable = 2;
inline constexpr std::uint32_t kFixed = 3;
inline constexpr std::uint32_t kRemote = 4;
inline constexpr std::uint32_t kCdrom = 5;
inline constexpr std::uint32_t kRamdisk = 6;
}  // namespace drive

class Volumes {
 public:
  virtual ~Volumes() = default;
  // Bit n set: drive 'A' + n exists.
  virtual std::uint32_t LogicalDrives() = 0;
  virtual std::uint32_t DriveType(char driveLetter) = 0;
  // The volume label, lower-cased as the system lower-cases file names; empty when it cannot be
  // read. A drive that is not ready raises no system message.
  virtual std::string VolumeLabel(char driveLetter) = 0;
  // Free bytes available to the caller and total bytes of the drive's root; false on failure.
  virtual bool DiskFreeSpace(char driveLetter, std::int64_t& freeBytesAvailable,
                             std::int64_t& totalBytes) = 0;
  // The setting Drives as the settings were last read; only the Linux build maps drives.
  virtual void UseDriveMap(const std::string& setting) { static_cast<void>(setting); }
  // A drive that may not answer (a dead network or FUSE mount) is asked with a deadline, past
  // which it answers as failing until its call returns: those calls. None where nothing is probed.
  virtual DeadlineProbes::Counts Probes() const { return {}; }
};

// ---------------------------------------------------------------------------------------------
// Files.

// A UTC time in 100-nanosecond intervals since 1601-01-01.
using FileTime = std::uint64_t;

struct FoundFile {
  std::string name;  // the entry's own name, without directory
  FileTime lastWriteTime = 0;
  bool isDirectory = false;
};

// Why a file asked for by name within a folder was not read.
enum class FolderFileRefusal {
  kNone,           // read
  kMissing,        // no such entry, or the folder cannot be opened
  kNotRegular,     // a directory, a FIFO, a device, a socket
  kOutsideFolder,  // a link that leads out of the folder
  kTooLarge,       // more bytes than the cap
  kUnreadable,     // cannot be opened or read (a loop of links among them)
};

struct FolderFile {
  FolderFileRefusal refusal = FolderFileRefusal::kMissing;
  std::string contents;  // only when read
};

// An entry of a folder as its listing found it, with what a read of it would answer.
struct FolderEntry {
  std::string name;
  FolderFileRefusal refusal = FolderFileRefusal::kMissing;
  // Reached through another folder (a link, a mount): a watch of this folder and of its files
  // does not see every change of what it answers.
  bool alsoElsewhere = false;
};

// Tells whether the entries of a folder may have changed since the watch was set: an entry made,
// removed, renamed, written or given other attributes, changes the kernel could not queue, or the
// folder's path leading to another folder or to none.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // True from the first change seen on. Asks the kernel without waiting for the folder's file
  // system; one thread at a time.
  virtual bool Changed() = 0;
  // Watches the regular files of these names in the folder as well, by their own inodes, so that
  // a change made through another name of theirs shows too. The system's reason when it refuses
  // (a limit on watches); empty when every file is watched.
  virtual std::string WatchFiles(const std::vector<std::string>& names) = 0;
};

struct FolderWatchResult {
  // Null where changes cannot all be told: another machine's file system, or no watch.
  std::unique_ptr<FolderWatch> watch;
  // Why the system refused a watch (a limit on watches reached); empty when it did not.
  std::string refusal;
};

// A file of a folder opened to be read in pieces, from its start on; reads may block (a hung
// mount), so they belong on a worker.
class OpenedFile {
 public:
  virtual ~OpenedFile() = default;
  // Reads up to size bytes, following those read before: how many, 0 at the end of the file;
  // none when the read fails.
  virtual std::optional<std::size_t> Read(char* buffer, std::size_t size) = 0;
};

struct OpenedFolderFile {
  FolderFileRefusal refusal = FolderFileRefusal::kMissing;
  std::unique_ptr<OpenedFile> file;  // only when opened
};

// A folder opened once, through which its files are asked for by name. Each name is looked up
// once, relative to the opened folder: what is checked is what is read, however the tree changes
// meanwhile.
class OpenedFolder {
 public:
  virtual ~OpenedFolder() = default;
  // The file under this name, opened only when it is a regular file that lies inside the folder
  // (a link in the folder may lead to another file inside it, never out of it) and holds at most
  // maxBytes (0: no cap) when it is opened. The open never blocks, and nothing but a regular file
  // is opened.
  virtual OpenedFolderFile OpenFile(const std::string& name, std::uint64_t maxBytes) = 0;
  // The file under this name, opened as OpenFile does and read whole; one that grows past the cap
  // while it is read is too large as well.
  FolderFile ReadFile(const std::string& name, std::uint64_t maxBytes);
  // Every entry whose name matches the pattern (wildcards * and ?, as the file search matches
  // them), in the order the file system lists them, each with the refusal that ReadFile would
  // answer, nothing read.
  virtual std::vector<FolderEntry> Entries(const std::string& pattern, std::uint64_t maxBytes) = 0;
  // A watch of this very folder's entries, set before they are listed so that a listing it has
  // seen no change of since is still true. May wait as long as the folder's file system does.
  virtual FolderWatchResult Watch() { return {}; }
};

class Files {
 public:
  // The folder, opened by its path with the links in that path followed; null when it cannot be
  // opened.
  virtual std::unique_ptr<OpenedFolder> OpenFolder(const std::string& folder) = 0;
  virtual ~Files() = default;
  // First entry of a search with the wildcards * and ?, every attribute allowed (directories
  // too); the search is closed at once. Empty when nothing is found or the search fails, and when
  // the search's volume has not answered within a deadline (a dead mount, an unreachable share).
  virtual std::optional<FoundFile> FindFirstEntry(const std::string& pattern) = 0;
  // The searches of FindFirstEntry that passed their deadline; none where nothing is probed.
  virtual DeadlineProbes::Counts Probes() const { return {}; }
  // Full path of the running executable.
  virtual std::string ExecutablePath() = 0;
  // The system's text for the calling thread's last failed call.
  virtual std::string LastErrorText() = 0;
};

// ---------------------------------------------------------------------------------------------
// Clock.

struct LocalDateTime {
  int year = 1601;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int milliseconds = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime LocalNow() = 0;
  // Converts with the offset from UTC in force now, not the one at the file's date.
  virtual LocalDateTime FileTimeToLocal(FileTime utc) = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// ---------------------------------------------------------------------------------------------
// System information.

struct FileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t release = 0;
  std::uint16_t build = 0;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // The NetBIOS-style name of this computer, at most 15 characters, fetched anew on each call.
  virtual std::string ComputerName() = 0;
  // The system default language identifier (LANGID), such as 0x0409.
  virtual std::uint16_t SystemDefaultLanguage() = 0;
  virtual bool IsWindowsNT4() = 0;
  // Decimal separator of the process's locale as it was at start; "." when the locale has none.
  virtual std::string DecimalSeparator() = 0;
  // File version of the running executable; throws std::runtime_error when it has none.
  virtual FileVersion ExecutableFileVersion() = 0;
  // Unicode text as the agent's 8-bit text: the ANSI code page on Windows, UTF-8 on Linux. A
  // character that has no place in it is written as the default character and sets lost.
  virtual std::string EightBitTextOf(const std::u16string& text, bool& lost) = 0;
};

// ---------------------------------------------------------------------------------------------
// Registry under HKEY_LOCAL_MACHINE. Keys are named without a leading backslash, such as
// "Software\Brindvel\Params"; key and value names compare without regard to case.

namespace reg {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kSz = 1;
inline constexpr std::uint32_t kExpandSz = 2;
inline constexpr std::uint32_t kBinary = 3;
inline constexpr std::uint32_t kDword = 4;
}  // namespace reg

// A value as stored: texts without their terminating zero, a dword as 4 little-endian bytes.
struct RegistryValue {
  std::uint32_t type = reg::kNone;
  std::string data;

  static RegistryValue Dword(std::uint32_t number) {
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    return {reg::kDword, std::move(bytes)};
  }
  // The number in the first 4 bytes of data; shorter data reads as if padded with zero bytes.
  std::uint32_t DwordNumber() const {
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < data.size() && i < 4; ++i) {
      number |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    }
    return number;
  }
};

// One key as read at one moment.
struct RegistryKey {
  bool exists = false;
  // Why the key does not exist, in the store's words, such as "the settings file F is empty".
  std::string absence;
  std::vector<std::pair<std::string, RegistryValue>> values;
};

class Registry {
 public:
  virtual ~Registry() = default;
  virtual bool KeyExists(const std::string& key) = 0;
  // Creates the key and any missing parents; true when it exists afterwards.
  virtual bool CreateKey(const std::string& key) = 0;
  // Empty when the key or the value does not exist.
  virtual std::optional<RegistryValue> ReadValue(const std::string& key,
                                                 const std::string& name) = 0;
  virtual bool WriteValue(const std::string& key, const std::string& name,
                          const RegistryValue& value) = 0;
  // Deletes the key with all its values and subkeys.
  virtual bool DeleteKeyTree(const std::string& key) = 0;
  // The names of the key's values; none when the key does not exist.
  virtual std::vector<std::string> ValueNames(const std::string& key) = 0;
  // The key with all its values, read once. Throws SettingsError when the store cannot be read.
  virtual RegistryKey ReadKey(const std::string& key);
};

// ---------------------------------------------------------------------------------------------
// Event source: the system's event log.

namespace eventtype {
inline constexpr std::uint16_t kError = 1;
inline constexpr std::uint16_t kWarning = 2;
inline constexpr std::uint16_t kInformation = 4;
}  // namespace eventtype

using EventSourceHandle = std::uintptr_t;

class EventSource {
 public:
  virtual ~EventSource() = default;
  // Makes sure the source's registration exists, leaving an existing one unchanged; false when it
  // can be neither opened nor created.
  virtual bool RegisterApplication(const std::string& appName) = 0;
  // 0 when the source cannot be opened.
  virtual EventSourceHandle OpenSource(const std::string& appName) = 0;
  // One event with the text as its only insertion string; false when it was not written.
  virtual bool Report(EventSourceHandle source, std::uint16_t type, std::uint32_t eventId,
                      const std::string& text) = 0;
  virtual void CloseSource(EventSourceHandle source) = 0;
};

// ---------------------------------------------------------------------------------------------
// Service host: the run modes of the program and the life of the one service in it.

// What the host drives. Start and stop run on the host's control thread, the hooks and the
// message loop on the main thread.
class ServiceModule {
 public:
  virtual ~ServiceModule() = default;
  virtual const char* ServiceName() const = 0;
  // started is true on entry; false on return reports a failed start. May throw.
  virtual void ServiceStart(bool& started) = 0;
  // stopped is true on entry; true on return lets the service stop.
  virtual void ServiceStop(bool& stopped) = 0;
  // Asks for the settings to be read again (SIGHUP, PARAMCHANGE); returns at once, the reading
  // runs later on the main thread.
  virtual void ServiceParamChange() = 0;
  virtual void ServiceAfterInstall() = 0;
  virtual void ServiceAfterUninstall() = 0;
  // Delivers timer ticks and request-socket events until QuitMessageLoop.
  virtual void RunMessageLoop() = 0;
  // Callable from any thread.
  virtual void QuitMessageLoop() = 0;
  // After the stop: threads are still in calls to the system that did not return (a worker, a
  // probe of a drive that does not answer). They use what the program would free on its way out,
  // so the host ends the process at once instead, once the service is reported stopped.
  virtual bool LeftWorkBehind() const { return false; }
};

class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  // Runs the program as the command line asks (install, uninstall or the service itself) and
  // answers the process exit code.
  virtual int Run(const std::vector<std::string>& arguments, ServiceModule& module) = 0;
  // Ends the running service at once as a failure, without its stop handler: it is reported
  // stopped and the program ends. Called on the main thread, from within the message loop.
  virtual void EndService() = 0;
};

// ---------------------------------------------------------------------------------------------
// The agent's own process: what it holds of the system.

struct ProcessUsage {
  double cpuSeconds = 0;  // user and kernel time together
  double residentBytes = 0;
  double virtualBytes = 0;           // the address space on Linux, private bytes on Windows
  double startTimeSeconds = 0;       // since 1970-01-01 UTC
  double openHandles = 0;            // descriptors on Linux, handles on Windows
  std::optional<double> maxHandles;  // the descriptor limit; Windows sets none
  double threads = 0;
};

class OwnProcess {
 public:
  virtual ~OwnProcess() = default;
  // Empty when the system does not tell.
  virtual std::optional<ProcessUsage> Usage() = 0;
};

// ---------------------------------------------------------------------------------------------
// Supervisor: the system's service manager, told how the running service fares, so that it can
// wait for readiness and restart a service whose main loop has stopped turning. Every call may be
// made from any thread and is a no-op where no manager listens.

class Supervisor {
 public:
  virtual ~Supervisor() = default;
  // Every port is open; status is one line for the manager's display.
  virtual void ReportReady(const std::string& status) = 0;
  virtual void ReportStatus(const std::string& status) = 0;
  virtual void ReportStopping() = 0;
  // How often the main loop must say that it still turns; empty when nothing watches it.
  virtual std::optional<std::uint32_t> WatchdogIntervalMs() = 0;
  virtual void FeedWatchdog() = 0;
};

// ---------------------------------------------------------------------------------------------

struct Platform {
  CounterLibrary& counters;
  ServiceManager& services;
  ProcessList& processes;
  Volumes& volumes;
  Files& files;
  Clock& clock;
  SystemInfo& systemInfo;
  Registry& registry;
  EventSource& eventSource;
  ServiceHost& serviceHost;
  Supervisor& supervisor;
  OwnProcess& ownProcess;
};

// The real backends of the system this program was built for, owned for the life of the process.
class SystemPlatform {
 public:
  virtual ~SystemPlatform() = default;
  virtual Platform& Get() = 0;
  // The registry kept in a .reg file, for --check-config FILE; none on a system whose settings
  // live in its own registry.
  virtual std::unique_ptr<Registry> OpenRegistryFile(const std::string& path) = 0;
};

std::unique_ptr<SystemPlatform> MakeSystemPlatform();

}  // namespace brindvel
