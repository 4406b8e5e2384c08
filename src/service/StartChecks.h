#pragma once

#include "platform/Platform.h"
#include "service/AgentSettings.h"

namespace brindvel {

// Reads the settings and checks all that a start checks before it opens a port: every value, the
// TLS files and modes (each file read, the key matched to the certificate) and the listen
// addresses (each one the host must have). The start, the reload and --check-config decide
// through this one function, so none of them passes what another refuses.
SettingsReading ReadSettingsAsAStartWould(Registry& registry);

}  // namespace brindvel
