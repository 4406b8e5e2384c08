#pragma once

#include <windows.h>

#include <functional>

#include <tlhelp32.h>

namespace brindvel {

// Calls visit for every process of a Toolhelp snapshot; false when no snapshot can be taken.
bool ForEachProcess(const std::function<void(const PROCESSENTRY32& process)>& visit);

}  // namespace brindvel
