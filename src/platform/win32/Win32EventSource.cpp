#include "platform/win32/Win32EventSource.h"

#include "lib/EventText.h"

#include "platform/win32/Win32ErrorText.h"
#include "platform/win32/Win32Handles.h"

namespace brindvel {
namespace {

constexpr const char* kApplicationLogKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr DWORD kTypesSupported =
    EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
// ReportEvent's limit for one insertion string, in characters (32,000 before Windows Vista); an
// ANSI character is at least one byte.
constexpr std::size_t kMaxInsertionString = 31839;

}  // namespace

bool Win32EventSource::RegisterApplication(const std::string& appName) {
  const std::string key = kApplicationLogKey + appName;
  HKEY opened = nullptr;
  // An entry that exists is left as it is, whichever executable it names. Looked for with read
  // access only: an account that may not write the key (a virtual service account) can still
  // report to a source the installer registered.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &opened) ==
      ERROR_SUCCESS) {
    UniqueKey existing(opened);
    return true;
  }
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &opened, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  UniqueKey created(opened);
  const std::string messageFile = ModulePath();
  return RegSetValueExA(opened, "EventMessageFile", 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(messageFile.c_str()),
                        static_cast<DWORD>(messageFile.size() + 1)) == ERROR_SUCCESS &&
         RegSetValueExA(opened, "TypesSupported", 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&kTypesSupported),
                        sizeof kTypesSupported) == ERROR_SUCCESS;
}

// The null server name means the local machine; a failed registration gives a null handle.
EventSourceHandle Win32EventSource::OpenSource(const std::string& appName) {
  return reinterpret_cast<EventSourceHandle>(RegisterEventSourceA(nullptr, appName.c_str()));
}

bool Win32EventSource::Report(EventSourceHandle source, std::uint16_t type, std::uint32_t eventId,
                              const std::string& text) {
  // The event log refuses a string longer than this; a longer text is cut rather than lost.
  const std::string safe = UnexpandableEventText(text).substr(0, kMaxInsertionString);
  const char* strings[] = {safe.c_str()};
  return ReportEventA(reinterpret_cast<HANDLE>(source), type, 0, eventId, nullptr, 1, 0, strings,
                      nullptr) != FALSE;
}

void Win32EventSource::CloseSource(EventSourceHandle source) {
  DeregisterEventSource(reinterpret_cast<HANDLE>(source));
}

Win32EventSource& Win32EventSource::ForThisProcess() {
  static Win32EventSource* const source = new Win32EventSource;
  return *source;
}

}  // namespace brindvel
