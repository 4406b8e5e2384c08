#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The install and uninstall runs: register or delete the service, run the module's hook, and
// tell the user in a message box (confirmations only unless silent; failures always). Each
// answers the process exit code.
int InstallService(ServiceModule& module, bool silent);
int UninstallService(ServiceModule& module, bool silent);

}  // namespace brindvel
