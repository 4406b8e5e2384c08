/*
 * Asks Windows Installer for the property's length, then its text; a failed call gives an empty
 * string.
 */
#include "CustomActionData.h"

std::wstring CustomActionData(MSIHANDLE install) {
  DWORD length = 0;
  wchar_t empty[1] = {};
  if (MsiGetPropertyW(install, L"CustomActionData", empty, &length) != ERROR_MORE_DATA) return {};
  // The reported length leaves out the ending null: 5 characters need room for 6.
  std::wstring data(length + 1, L'\0');
  length = static_cast<DWORD>(data.size());
  if (MsiGetPropertyW(install, L"CustomActionData", data.data(), &length) != ERROR_SUCCESS) {
    return {};
  }
  data.resize(length);
  return data;
}
