#pragma once

#include "lib/ExpositionWriter.h"
#include "platform/Platform.h"

namespace brindvel {

// The agent's own process under the names every Prometheus client library gives it (process_*),
// so that dashboards made for other exporters show it too. Nothing is written when the system does
// not tell.
void WriteProcessMetrics(ExpositionWriter& writer, OwnProcess& process);

}  // namespace brindvel
