#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/ClientText.h"
#include "platform/Platform.h"

namespace brindvel {

// The kinds of events that a client's bytes can cause, each held to a rate of its own so that no
// client can flood the log or push older events out of it.
enum class ClientEvent {
  // The "cmd:" line of every Munin command, and the base path of "list": information that
  // LogLevel writes from `information` on only.
  kCommandLine,
  kMissingPlugin,    // "fetch" of a plug-in that does not exist, or whose file went
  kRefusedFile,      // a plug-in name that leads to a file that is refused
  kOversizeRequest,  // a numbered request over its size limit
  kTooManyCounters,  // a plug-in or a scrape over its number of counters
  kInvalidCounter,   // a plug-in counter without value, on every fetch
  kBusy,             // a numbered request that finds every worker busy
  kRefusedPeer,      // a connection from a host that AllowedHosts does not list
  kTlsHandshake,     // a TLS handshake that failed
  kFailedRequest,    // a numbered request answered with the catch-all reply (a missing field)
  kMuninBusy,        // a Munin command that finds the Munin queue full
  kCounterCall,      // a failed counter call of a request, written with DebugLevel 2
  kLoopFailure,      // a failure that escaped a handler of the main loop
  kUnreadOutput,     // a connection closed for the replies its client left unread
  kKinds             // the number of kinds
};

using EventWriter = std::function<void(const std::string& message, int severity)>;

// Writes the event unless the log level drops it or its kind has come too fast (see
// EventRateLimiter); a summary of what its kind had held back goes first. Summaries of the other
// kinds that are due go out as well. Safe from every thread.
void LogClientEvent(ClientEvent kind, const EventWriter& write, const std::string& message,
                    int severity);
void LogClientEvent(EventSource& events, ClientEvent kind, const std::string& message,
                    int severity);

// Forgets what every kind had held back and gives each its whole burst again: a new start.
void ResetClientEventLimits();

}  // namespace brindvel
