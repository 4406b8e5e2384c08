#pragma once

#include <windows.h>

#include <exception>
#include <string>

namespace brindvel {

// The system's text for an error code, without its trailing line end.
std::string ErrorText(DWORD error);

// The message of a caught failure.
std::string FailureText(const std::exception_ptr& failure);

// Full path of the running executable.
std::string ModulePath();

}  // namespace brindvel
