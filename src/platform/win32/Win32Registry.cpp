/*
 * Reads, writes, lists and deletes registry data under HKEY_LOCAL_MACHINE, opening the key anew in
 * each call so that no handle outlives it. Failures come back as false, nullopt or a list cut
 * short, without the error code. ReadValue and WriteValue mirror each other: callers see texts
 * without the terminating zero that the registry stores.
 */
#include "platform/win32/Win32Registry.h"

#include "platform/win32/Win32Handles.h"

namespace brindvel {
namespace {

bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ;
}

}  // namespace

// False also covers a key that exists but may not be opened for reading.
bool Win32Registry::KeyExists(const std::string& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    return false;
  }
  UniqueKey owner(opened);
  return true;
}

// An existing key is opened and counts as success. Write access is requested as well, so without
// that right the call fails even for an existing key.
bool Win32Registry::CreateKey(const std::string& key) {
  HKEY created = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &created, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  UniqueKey owner(created);
  return true;
}

std::optional<RegistryValue> Win32Registry::ReadValue(const std::string& key,
                                                      const std::string& name) {
  // Raw reads: any type, texts as stored (an expandable text is not expanded).
  constexpr DWORD kFlags = RRF_RT_ANY | RRF_NOEXPAND;
  DWORD type = REG_NONE;
  DWORD size = 0;
  // With no buffer this call only asks for the size, which the loop then allocates.
  LSTATUS status =
      RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), kFlags, &type, nullptr, &size);
  std::string data;
  // The value may grow between the two calls. ERROR_MORE_DATA then brings the larger size and the
  // loop tries again; other errors end it.
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    data.resize(size);
    status = RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), kFlags, &type, data.data(),
                          &size);
    if (status == ERROR_SUCCESS) {
      // Cuts the buffer to the bytes really delivered. The text "abc" arrives as 4 bytes and
      // leaves as 3 once its zero is dropped.
      data.resize(size);
      // The call adds a terminating zero to texts; the value is what comes before it.
      if (IsText(type) && !data.empty() && data.back() == '\0') data.pop_back();
      return RegistryValue{type, data};
    }
  }
  return std::nullopt;
}

// The key must already exist, as it is opened and not created here; CreateKey does that.
bool Win32Registry::WriteValue(const std::string& key, const std::string& name,
                               const RegistryValue& value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) {
    return false;
  }
  UniqueKey owner(opened);
  std::string data = value.data;
  // The stored size of a text has to include its terminating zero, so "abc" is written as 4 bytes.
  // Other types go out unchanged.
  if (IsText(value.type)) data.push_back('\0');
  return RegSetValueExA(opened, name.c_str(), 0, value.type,
                        reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

// Removes the key itself with its values and subkeys; a key that does not exist gives false.
bool Win32Registry::DeleteKeyTree(const std::string& key) {
  return RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str()) == ERROR_SUCCESS;
}

std::vector<std::string> Win32Registry::ValueNames(const std::string& key) {
  std::vector<std::string> names;
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    return names;
  }
  UniqueKey owner(opened);
  // Value names are at most 16383 characters.
  std::string name(16384, '\0');
  for (DWORD index = 0;; ++index) {
    // RegEnumValueA takes the buffer's size with room for the zero and overwrites it with the
    // name's length without it. The size must therefore be set anew each round, or a short name
    // would shrink the room for the next one.
    DWORD size = static_cast<DWORD>(name.size());
    // Running out of values is the normal end, but another error ends the list the same way, with
    // the names found so far.
    if (RegEnumValueA(opened, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      return names;
    }
    names.emplace_back(name.data(), size);
  }
}

}  // namespace brindvel
