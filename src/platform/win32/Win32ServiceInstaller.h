#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The install and uninstall runs: register or delete the service and run the module's hook. A
// failure is written to the event log; a message box tells the result only when the run is not
// silent and has a desktop someone can see. Each answers the process exit code: 0, the system's
// error, or 1 for a failed hook.
int InstallService(ServiceModule& module, EventSource& events, bool silent);
int UninstallService(ServiceModule& module, EventSource& events, bool silent);

}  // namespace brindvel
