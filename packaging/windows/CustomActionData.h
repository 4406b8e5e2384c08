#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <msiquery.h>

#include <string>

// The text a deferred custom action of the package was given; empty when there is none.
std::wstring CustomActionData(MSIHANDLE install);
