/*
 * Reads and converts time through the Windows API, turning each SYSTEMTIME into the program's own
 * LocalDateTime.
 */
#include "platform/win32/Win32Clock.h"

#include <windows.h>

namespace brindvel {
namespace {

LocalDateTime DateTimeOf(const SYSTEMTIME& time) {
  return {time.wYear,   time.wMonth,  time.wDay,         time.wHour,
          time.wMinute, time.wSecond, time.wMilliseconds};
}

}  // namespace

LocalDateTime Win32Clock::LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return DateTimeOf(now);
}

LocalDateTime Win32Clock::FileTimeToLocal(FileTime utc) {
  // FILETIME holds the 64-bit value as two 32-bit halves, low half first. If either conversion
  // below fails, a default LocalDateTime is returned.
  FILETIME utcTime{static_cast<DWORD>(utc & 0xFFFFFFFFu), static_cast<DWORD>(utc >> 32)};
  FILETIME localTime{};
  SYSTEMTIME local{};
  // The offset in force now is applied, as FileTimeToLocalFileTime does.
  if (!FileTimeToLocalFileTime(&utcTime, &localTime) || !FileTimeToSystemTime(&localTime, &local)) {
    return {};
  }
  return DateTimeOf(local);
}

// The leading "::" picks the Windows function; without it the method would call itself.
void Win32Clock::Sleep(std::uint32_t milliseconds) {
  ::Sleep(milliseconds);
}

}  // namespace brindvel
