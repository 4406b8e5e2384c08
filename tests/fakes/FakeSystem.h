#pragma once

// Scripted stand-ins for the small system interfaces. Each answers what the test set in its public
// fields and records what was asked of it.

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/TextFileEncoding.h"
#include "platform/Platform.h"

namespace brindvel::fakes {

struct RecordedEvent {
  std::uint16_t type;
  std::uint32_t eventId;
  std::string text;
};

class FakeEventSource : public EventSource {
 public:
  bool registerFails = false;
  bool openFails = false;

  std::vector<RecordedEvent> Events() const {
    std::lock_guard lock(FLock);
    return FEvents;
  }
  std::vector<std::string> Texts() const;
  // How many events carry exactly this text.
  int Count(const std::string& text) const;
  void Clear() {
    std::lock_guard lock(FLock);
    FEvents.clear();
  }
  int OpenSources() const { return FOpen; }
  // The name of the source opened last.
  std::string OpenedName() const {
    std::lock_guard lock(FLock);
    return FOpenedName;
  }

  bool RegisterApplication(const std::string&) override { return !registerFails; }
  EventSourceHandle OpenSource(const std::string& name) override {
    if (openFails) return 0;
    ++FOpen;
    std::lock_guard lock(FLock);
    FOpenedName = name;
    return 0xCAFE;
  }
  bool Report(EventSourceHandle, std::uint16_t type, std::uint32_t eventId,
              const std::string& text) override {
    std::lock_guard lock(FLock);
    FEvents.push_back({type, eventId, text});
    return true;
  }
  void CloseSource(EventSourceHandle) override { --FOpen; }

 private:
  mutable std::mutex FLock;
  std::vector<RecordedEvent> FEvents;
  std::string FOpenedName;
  std::atomic<int> FOpen{0};
};

class FakeRegistry : public Registry {
 public:
  bool writesFail = false;

  void SetString(const std::string& key, const std::string& name, const std::string& text);
  void SetDword(const std::string& key, const std::string& name, std::uint32_t number);
  void RemoveValue(const std::string& key, const std::string& name);
  // Key names, lower-cased, that exist.
  std::vector<std::string> Keys() const;

  bool KeyExists(const std::string& key) override;
  bool CreateKey(const std::string& key) override;
  std::optional<RegistryValue> ReadValue(const std::string& key, const std::string& name) override;
  bool WriteValue(const std::string& key, const std::string& name,
                  const RegistryValue& value) override;
  bool DeleteKeyTree(const std::string& key) override;
  // Value names of a key, lower-cased.
  std::vector<std::string> ValueNames(const std::string& key) override;

 private:
  std::map<std::string, std::map<std::string, RegistryValue>> FKeys;
};

class FakeSystemInfo : public SystemInfo {
 public:
  std::string computerName = "WS01";
  std::uint16_t language = 0x0409;
  bool nt4 = false;
  std::string decimalSeparator = ".";
  std::optional<FileVersion> version = FileVersion{1, 0, 0, 0};

  std::string ComputerName() override { return computerName; }
  std::uint16_t SystemDefaultLanguage() override { return language; }
  bool IsWindowsNT4() override { return nt4; }
  std::string DecimalSeparator() override { return decimalSeparator; }
  // In UTF-8, as on Linux.
  std::string EightBitTextOf(const std::u16string& text, bool& lost) override {
    return Utf8OfUtf16(text, lost);
  }
  FileVersion ExecutableFileVersion() override {
    if (!version) throw std::runtime_error("No version resource");
    return *version;
  }
};

// A file system of scripted entries: files with contents and last-write times, and directories.
class FakeFiles : public Files {
 public:
  std::string executablePath = "/opt/brindvel/brindvel";
  std::string lastErrorText = "The system cannot find the file specified.";

  void AddFile(const std::string& path, std::string contents, FileTime lastWrite = 0);
  void AddDirectory(const std::string& path, FileTime lastWrite = 0);
  void Remove(const std::string& path);
  // Makes the next searches find nothing once the first has found the entry.
  int vanishAfterSearches = -1;

  std::optional<FoundFile> FindFirstEntry(const std::string& pattern) override;
  // Any folder opens, also one without entries; an entry scripted as refused answers that
  // refusal.
  std::unique_ptr<OpenedFolder> OpenFolder(const std::string& folder) override;
  OpenedFolderFile OpenInFolder(const std::string& folder, const std::string& name,
                                std::uint64_t maxBytes);
  std::vector<FolderEntry> FolderEntries(const std::string& folder, const std::string& pattern,
                                         std::uint64_t maxBytes);
  // Makes a read of the entry within its folder refused for that reason.
  void Refuse(const std::string& path, FolderFileRefusal refusal);
  std::string ExecutablePath() override { return executablePath; }
  std::string LastErrorText() override { return lastErrorText; }

 private:
  struct Entry {
    std::string path;
    // Shared with the files opened on it, which keep what they opened.
    std::shared_ptr<const std::string> contents;
    FileTime lastWrite;
    bool isDirectory;
    FolderFileRefusal refusal = FolderFileRefusal::kNone;
  };
  mutable std::mutex FLock;
  std::vector<Entry> FEntries;  // in the order a search returns them
};

class FakeClock : public Clock {
 public:
  LocalDateTime now{2026, 12, 16, 12, 0, 0, 0};
  // Minutes east of UTC in force now.
  int offsetMinutes = 0;
  std::vector<std::uint32_t> Sleeps() const {
    std::lock_guard lock(FLock);
    return FSleeps;
  }

  LocalDateTime LocalNow() override { return now; }
  LocalDateTime FileTimeToLocal(FileTime utc) override;
  void Sleep(std::uint32_t milliseconds) override {
    std::lock_guard lock(FLock);
    FSleeps.push_back(milliseconds);
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::uint32_t> FSleeps;
};

// 100-ns ticks since 1601 for a UTC calendar time.
FileTime MakeFileTime(int year, int month, int day, int hour, int minute, int second);

class FakeServiceManager : public ServiceManager {
 public:
  // Service name (compared without case) to state; missing names answer -1.
  std::map<std::string, std::int32_t> states;
  bool managerOpens = true;

  // The names of each ServiceStates call, in order.
  std::vector<std::vector<std::string>> Asked() const {
    std::lock_guard lock(FLock);
    return FAsked;
  }

  std::vector<std::int32_t> ServiceStates(const std::vector<std::string>& serviceNames) override;
  bool ListServices(std::uint32_t, std::uint32_t, std::vector<std::string>& names) override;

 private:
  mutable std::mutex FLock;  // requests may run on several workers
  std::vector<std::vector<std::string>> FAsked;
};

class FakeProcessList : public ProcessList {
 public:
  std::vector<std::string> names;
  bool listTaken = true;
  std::atomic<int> listsTaken = 0;  // requests may run on several workers
  bool RunningExecutableNames(std::vector<std::string>& out) override {
    ++listsTaken;
    if (!listTaken) return false;
    out = names;
    return true;
  }
};

class FakeVolumes : public Volumes {
 public:
  struct Drive {
    std::uint32_t type = drive::kFixed;
    std::string label;
    std::int64_t freeBytes = 0;
    std::int64_t totalBytes = 0;
    bool spaceQueryFails = false;
  };
  std::map<char, Drive> drives;

  std::uint32_t LogicalDrives() override;
  std::uint32_t DriveType(char driveLetter) override;
  std::string VolumeLabel(char driveLetter) override;
  bool DiskFreeSpace(char driveLetter, std::int64_t& freeBytes, std::int64_t& totalBytes) override;
};

class FakeServiceHost : public ServiceHost {
 public:
  int Run(const std::vector<std::string>&, ServiceModule&) override { return 0; }
  void EndService() override { ++endServiceCalls; }
  int endServiceCalls = 0;
};

class FakeOwnProcess : public OwnProcess {
 public:
  std::optional<ProcessUsage> usage;
  std::optional<ProcessUsage> Usage() override { return usage; }
};

// Records what the service tells its manager, in order, as the lines a notify socket would get.
class FakeSupervisor : public Supervisor {
 public:
  std::optional<std::uint32_t> watchdogIntervalMs;

  void ReportReady(const std::string& status) override { Record("READY=1\nSTATUS=" + status); }
  void ReportStatus(const std::string& status) override { Record("STATUS=" + status); }
  void ReportStopping() override { Record("STOPPING=1"); }
  std::optional<std::uint32_t> WatchdogIntervalMs() override { return watchdogIntervalMs; }
  void FeedWatchdog() override { Record("WATCHDOG=1"); }

  std::vector<std::string> Messages() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FMessages;
  }
  std::size_t Count(const std::string& message) const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return static_cast<std::size_t>(std::count(FMessages.begin(), FMessages.end(), message));
  }

 private:
  void Record(std::string message) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FMessages.push_back(std::move(message));
  }

  mutable std::mutex FMutex;
  std::vector<std::string> FMessages;
};

}  // namespace brindvel::fakes
