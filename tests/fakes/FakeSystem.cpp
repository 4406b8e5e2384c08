/*
 * Holds a small system in memory for tests: events, registry, files, clock, services and drives.
 * Registry keys and value names are stored in lower case, which makes lookups work in any case.
 * Files are one flat list of full paths in the order they were added, and a search takes the first
 * match. An opened folder keeps just its path and asks FakeFiles again at each call, so it sees
 * later changes, while an opened file keeps the contents it was opened with.
 */
#include "FakeSystem.h"

#include <chrono>

#include "lib/AsciiCase.h"
#include "lib/Wildcard.h"

namespace brindvel::fakes {
namespace {

// Cuts at the last separator of either kind: "logs/a.txt" gives "logs" and "a.txt", and a bare
// "a.txt" has an empty folder. Separators inside the folder part stay as they are, so "x/y" and
// "x\y" count as different folders.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::vector<std::string> FakeEventSource::Texts() const {
  std::vector<std::string> texts;
  for (const RecordedEvent& event : Events()) texts.push_back(event.text);
  return texts;
}

// Counts events whose whole text is equal, not those that merely contain it.
int FakeEventSource::Count(const std::string& text) const {
  const auto texts = Texts();
  return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

void FakeRegistry::SetString(const std::string& key, const std::string& name,
                             const std::string& text) {
  // Creates the key when it is not there and pays no heed to writesFail, unlike WriteValue, so a
  // test can prepare values that the tested code could not write.
  FKeys[AsciiLower(key)][AsciiLower(name)] = {reg::kSz, text};
}

void FakeRegistry::SetDword(const std::string& key, const std::string& name, std::uint32_t number) {
  FKeys[AsciiLower(key)][AsciiLower(name)] = RegistryValue::Dword(number);
}

void FakeRegistry::RemoveValue(const std::string& key, const std::string& name) {
  // The lookup by operator[] creates a missing key, so the key exists afterwards even when there
  // was nothing to remove.
  FKeys[AsciiLower(key)].erase(AsciiLower(name));
}

// The names come back in lower case, however they were written.
std::vector<std::string> FakeRegistry::Keys() const {
  std::vector<std::string> keys;
  for (const auto& [key, values] : FKeys) keys.push_back(key);
  return keys;
}

// A missing key and a key without values both give an empty list; KeyExists tells them apart.
std::vector<std::string> FakeRegistry::ValueNames(const std::string& key) {
  std::vector<std::string> names;
  const auto found = FKeys.find(AsciiLower(key));
  if (found != FKeys.end()) {
    for (const auto& [name, value] : found->second) names.push_back(name);
  }
  return names;
}

bool FakeRegistry::KeyExists(const std::string& key) {
  return FKeys.count(AsciiLower(key)) > 0;
}

bool FakeRegistry::CreateKey(const std::string& key) {
  if (writesFail) return false;
  // Naming the entry is enough to create it; a key that exists keeps its values.
  FKeys[AsciiLower(key)];
  return true;
}

std::optional<RegistryValue> FakeRegistry::ReadValue(const std::string& key,
                                                     const std::string& name) {
  const auto found = FKeys.find(AsciiLower(key));
  if (found == FKeys.end()) return std::nullopt;
  const auto value = found->second.find(AsciiLower(name));
  if (value == found->second.end()) return std::nullopt;
  return value->second;
}

bool FakeRegistry::WriteValue(const std::string& key, const std::string& name,
                              const RegistryValue& value) {
  // The key must have been created before; a write does not create it.
  if (writesFail || !KeyExists(key)) return false;
  FKeys[AsciiLower(key)][AsciiLower(name)] = value;
  return true;
}

bool FakeRegistry::DeleteKeyTree(const std::string& key) {
  const std::string prefix = AsciiLower(key);
  bool deleted = false;
  for (auto it = FKeys.begin(); it != FKeys.end();) {
    // The added separator keeps neighbours whose names merely begin alike: deleting "a\b" takes
    // "a\b" and "a\b\c" but leaves "a\bc".
    if (it->first == prefix || it->first.rfind(prefix + "\\", 0) == 0) {
      it = FKeys.erase(it);
      deleted = true;
    } else {
      ++it;
    }
  }
  return deleted;
}

void FakeFiles::AddFile(const std::string& path, std::string contents, FileTime lastWrite) {
  std::lock_guard lock(FLock);
  // Appends without looking for the same path. A second entry for it stays hidden behind the first
  // in searches and opens, so a test that replaces a file must call Remove first.
  FEntries.push_back(
      {path, std::make_shared<const std::string>(std::move(contents)), lastWrite, false});
}

void FakeFiles::AddDirectory(const std::string& path, FileTime lastWrite) {
  std::lock_guard lock(FLock);
  FEntries.push_back({path, std::make_shared<const std::string>(), lastWrite, true});
}

void FakeFiles::Remove(const std::string& path) {
  std::lock_guard lock(FLock);
  std::erase_if(FEntries, [&](const Entry& entry) { return entry.path == path; });
}

std::optional<FoundFile> FakeFiles::FindFirstEntry(const std::string& pattern) {
  std::lock_guard lock(FLock);
  // Counts the searches that still work: from 2, two searches look through the entries and the
  // third and later ones find nothing. A negative number sets no limit.
  if (vanishAfterSearches == 0) return std::nullopt;
  if (vanishAfterSearches > 0) --vanishAfterSearches;
  const auto [directory, namePattern] = SplitPath(pattern);
  for (const Entry& entry : FEntries) {
    const auto [entryDirectory, name] = SplitPath(entry.path);
    // The folder must be equal as text; wildcards work in the last part of the pattern alone.
    if (entryDirectory == directory && WildcardMatch(namePattern, name)) {
      return FoundFile{name, entry.lastWrite, entry.isDirectory};
    }
  }
  return std::nullopt;
}

// Marks the entries that exist now, so the file has to be added first; a path without entry is
// passed over.
void FakeFiles::Refuse(const std::string& path, FolderFileRefusal refusal) {
  std::lock_guard lock(FLock);
  for (Entry& entry : FEntries) {
    if (entry.path == path) entry.refusal = refusal;
  }
}

namespace {

// The contents a file had when it was opened, read on from where the last read ended.
class FakeOpenedFile final : public OpenedFile {
 public:
  explicit FakeOpenedFile(std::shared_ptr<const std::string> contents)
      : FContents(std::move(contents)) {}
  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    // copy gives at most what is left and 0 at the end: five bytes read through a buffer of four
    // come as 4, 1, 0. FRead cannot pass the size, which copy would answer with an exception.
    const std::size_t got = FContents->copy(buffer, size, FRead);
    FRead += got;
    return got;
  }

 private:
  const std::shared_ptr<const std::string> FContents;
  std::size_t FRead = 0;
};

// Refers to the FakeFiles that opened it, which must outlive it.
class FakeOpenedFolder final : public OpenedFolder {
 public:
  FakeOpenedFolder(FakeFiles& files, std::string folder)
      : FFiles(files), FFolder(std::move(folder)) {}
  OpenedFolderFile OpenFile(const std::string& name, std::uint64_t maxBytes) override {
    return FFiles.OpenInFolder(FFolder, name, maxBytes);
  }
  std::vector<FolderEntry> Entries(const std::string& pattern, std::uint64_t maxBytes) override {
    return FFiles.FolderEntries(FFolder, pattern, maxBytes);
  }

 private:
  FakeFiles& FFiles;
  const std::string FFolder;
};

}  // namespace

std::unique_ptr<OpenedFolder> FakeFiles::OpenFolder(const std::string& folder) {
  // A folder named with a separator at its end is the same folder.
  std::string path = folder;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  // The folder is not looked up, so one that no entry lies in opens too; its files then answer as
  // missing.
  return std::make_unique<FakeOpenedFolder>(*this, path);
}

OpenedFolderFile FakeFiles::OpenInFolder(const std::string& folder, const std::string& name,
                                         std::uint64_t maxBytes) {
  std::lock_guard lock(FLock);
  for (const Entry& entry : FEntries) {
    if (SplitPath(entry.path) != std::pair(folder, name)) continue;
    // A refusal set by the test comes before the checks for a directory and for the size, so it
    // can be given to any entry.
    if (entry.refusal != FolderFileRefusal::kNone) return {entry.refusal, nullptr};
    if (entry.isDirectory) return {FolderFileRefusal::kNotRegular, nullptr};
    // A maxBytes of 0 means no limit, and a file of exactly maxBytes still opens.
    if (maxBytes != 0 && entry.contents->size() > maxBytes) {
      return {FolderFileRefusal::kTooLarge, nullptr};
    }
    // The contents are shared with the entry, so the opened file can be read on after Remove.
    return {FolderFileRefusal::kNone, std::make_unique<FakeOpenedFile>(entry.contents)};
  }
  return {FolderFileRefusal::kMissing, nullptr};
}

std::vector<FolderEntry> FakeFiles::FolderEntries(const std::string& folder,
                                                  const std::string& pattern,
                                                  std::uint64_t maxBytes) {
  std::vector<std::string> names;
  {
    // The lock ends with this block because OpenInFolder takes it again for each name.
    std::lock_guard lock(FLock);
    for (const Entry& entry : FEntries) {
      const auto [entryFolder, name] = SplitPath(entry.path);
      if (entryFolder == folder && WildcardMatch(pattern, name)) names.push_back(name);
    }
  }
  std::vector<FolderEntry> entries;
  for (const std::string& name : names) {
    // Each name is opened just to learn its refusal. An entry removed since the names were
    // gathered is still listed, as missing.
    entries.push_back({name, OpenInFolder(folder, name, maxBytes).refusal});
  }
  return entries;
}

// Takes the date and time as UTC and counts in ticks of 100 ns since 1601, with 10,000,000 to a
// second: one second into 1970 gives 116444736010000000. Before 1970 the seconds are negative, and
// the unsigned sum wraps round to the right, smaller number.
FileTime MakeFileTime(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  const sys_days date =
      year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  const auto sinceUnix = date.time_since_epoch() + hours(hour) + minutes(minute) + seconds(second);
  constexpr std::uint64_t kUnixEpochIn1601Ticks = 116444736000000000ULL;
  return kUnixEpochIn1601Ticks +
         static_cast<std::uint64_t>(duration_cast<seconds>(sinceUnix).count()) * 10000000ULL;
}

LocalDateTime FakeClock::FileTimeToLocal(FileTime utc) {
  using namespace std::chrono;
  constexpr std::uint64_t kUnixEpochIn1601Ticks = 116444736000000000ULL;
  // The difference is made signed so that a time before 1970 becomes negative instead of huge.
  const auto ticks = static_cast<std::int64_t>(utc - kUnixEpochIn1601Ticks);
  // A millisecond has 10,000 ticks, and what is left below it is dropped: 25,000 ticks give 2 ms.
  const auto local = sys_time<milliseconds>(milliseconds(ticks / 10000)) + minutes(offsetMinutes);
  // floor, unlike a plain cast, goes down for negative times too: 1 ms before 1970 falls on 31
  // December 1969, and the time of day below comes out as 23:59:59.999.
  const auto day = floor<days>(local);
  const year_month_day date(day);
  const hh_mm_ss time(local - day);
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count()),
          static_cast<int>(time.subseconds().count())};
}

std::vector<std::int32_t> FakeServiceManager::ServiceStates(
    const std::vector<std::string>& serviceNames) {
  {
    std::lock_guard lock(FLock);
    // Recorded before managerOpens is looked at, so a request that gets no states is seen as well.
    FAsked.push_back(serviceNames);
  }
  // A name that matches no service keeps -1, as do all of them when the manager does not open.
  // Answers stand in the order of the names asked.
  std::vector<std::int32_t> answers(serviceNames.size(), -1);
  if (!managerOpens) return answers;
  for (std::size_t i = 0; i < serviceNames.size(); ++i) {
    for (const auto& [name, state] : states) {
      if (AsciiLower(name) == AsciiLower(serviceNames[i])) answers[i] = state;
    }
  }
  return answers;
}

// Both numbers are ignored, so every service in states is listed. Names are added to what the
// caller's list already holds.
bool FakeServiceManager::ListServices(std::uint32_t, std::uint32_t,
                                      std::vector<std::string>& names) {
  if (!managerOpens) return false;
  for (const auto& [name, state] : states) names.push_back(name);
  return true;
}

std::uint32_t FakeVolumes::LogicalDrives() {
  std::uint32_t mask = 0;
  // Bit 0 stands for A, so drives C and D give 4 + 8 = 12. The letters must be upper case, or the
  // shift leaves the 32 bits.
  for (const auto& [letter, drive] : drives) mask |= 1U << (letter - 'A');
  return mask;
}

std::uint32_t FakeVolumes::DriveType(char driveLetter) {
  const auto found = drives.find(driveLetter);
  return found == drives.end() ? drive::kNoRootDir : found->second.type;
}

std::string FakeVolumes::VolumeLabel(char driveLetter) {
  const auto found = drives.find(driveLetter);
  // The label is handed out in lower case, so "Data" comes back as "data"; a missing drive looks
  // like one without label.
  return found == drives.end() ? std::string() : AsciiLower(found->second.label);
}

bool FakeVolumes::DiskFreeSpace(char driveLetter, std::int64_t& freeBytes,
                                std::int64_t& totalBytes) {
  const auto found = drives.find(driveLetter);
  // On failure neither number is written, so the caller's variables keep what they held.
  if (found == drives.end() || found->second.spaceQueryFails) return false;
  freeBytes = found->second.freeBytes;
  totalBytes = found->second.totalBytes;
  return true;
}

}  // namespace brindvel::fakes
