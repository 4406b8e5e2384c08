#include "platform/win32/Win32SystemInfo.h"

#include <windows.h>

#include <climits>
#include <stdexcept>
#include <vector>

#include "platform/win32/Win32ErrorText.h"

namespace brindvel {
namespace {

std::string ThreadDecimalSeparator() {
  char separator[8] = {};
  if (GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, separator, sizeof separator) == 0 ||
      separator[0] == '\0') {
    return ".";
  }
  return separator;
}

}  // namespace

Win32SystemInfo::Win32SystemInfo() : FDecimalSeparator(ThreadDecimalSeparator()) {}

std::string Win32SystemInfo::ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // Goes in as the room including the closing zero and comes back as the length without it.
  DWORD length = sizeof name;
  if (!GetComputerNameA(name, &length)) return {};
  return {name, length};
}

std::uint16_t Win32SystemInfo::SystemDefaultLanguage() {
  return GetSystemDefaultLangID();
}

bool Win32SystemInfo::IsWindowsNT4() {
  OSVERSIONINFOA version{};
  // GetVersionExA fails unless the structure states its own size first.
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return false;
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion == 4;
}

FileVersion Win32SystemInfo::ExecutableFileVersion() {
  const std::string path = ModulePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) throw std::runtime_error(ErrorText(GetLastError()));
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) {
    throw std::runtime_error(ErrorText(GetLastError()));
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The result points into data, so the numbers must be copied out while that buffer lives.
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
      fixed == nullptr || fixedSize < sizeof(VS_FIXEDFILEINFO)) {
    throw std::runtime_error("The executable carries no version information");
  }
  // Each DWORD packs two parts, high word first: 0x00020005 gives 2 and 5.
  return {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
          HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
}

std::string Win32SystemInfo::EightBitTextOf(const std::u16string& text, bool& lost) {
  if (text.empty()) return {};
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    lost = true;
    return {};
  }
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  // A system whose ANSI code page is UTF-8 takes neither flags nor the default-character flag;
  // it writes U+FFFD for what it cannot convert.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
  const int size =
      WideCharToMultiByte(CP_ACP, flags, wide, length, nullptr, 0, nullptr, usedDefaultOut);
  if (size <= 0) {
    lost = true;
    return {};
  }
  std::string converted(static_cast<std::size_t>(size), '\0');
  const int written = WideCharToMultiByte(CP_ACP, flags, wide, length, converted.data(), size,
                                          nullptr, usedDefaultOut);
  if (written <= 0) {
    lost = true;
    return {};
  }
  converted.resize(static_cast<std::size_t>(written));
  if (usedDefault) lost = true;
  return converted;
}

}  // namespace brindvel
