#pragma once

#include <windows.h>

#include <string>

namespace brindvel::win32 {

// The system's text for an error code, without its trailing line end.
std::string ErrorText(DWORD error);

// Full path of the running executable.
std::string ModulePath();

}  // namespace brindvel::win32
