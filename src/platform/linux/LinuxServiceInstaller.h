#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The install and uninstall runs: write or remove the unit file in BRINDVEL_SYSTEMD_DIR (default
// /etc/systemd/system), run the module's hook, and tell the user on the terminal (confirmations
// only unless silent; failures always). Each answers the process exit code.
int InstallService(ServiceModule& module, Files& files, bool silent);
int UninstallService(ServiceModule& module, bool silent);

}  // namespace brindvel
