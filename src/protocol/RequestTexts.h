#pragma once

// Texts of the numbered-request protocol, sent and compared exactly as they stand: the agent
// writes them and check_brindvel reads them.
namespace brindvel::texts {
inline constexpr const char* kWrongPassword = "ERROR:Wrong password";
inline constexpr const char* kUnknownRequest = "ERROR: Unknown request number";
inline constexpr const char* kInternalError =
    "ERROR: Malformed request or internal error. Check EventLog:";
inline constexpr const char* kFileNotFound = "ERROR: file not found";
inline constexpr const char* kNoProcessToCheck = "No process to check";
inline constexpr const char* kAllServicesRunning = "All services are running";
inline constexpr const char* kAllProcessesRunning = "All processes are running";
// Every error reply but a counter's begins with this.
inline constexpr const char* kErrorPrefix = "ERROR";
// A counter that cannot be read: its path, this, and the counter library's status.
inline constexpr const char* kCounterError = " - ERROR: ";
// Field 2 of requests 5 and 6 that lists running items too, in any case.
inline constexpr const char* kShowAll = "SHOWALL";
// Field 3 of request 5, exactly, that asks for the list of services.
inline constexpr const char* kEveryService = "ALL";
// The states of an item of a request 5 or 6 reply.
inline constexpr const char* kServiceStarted = "Started";
inline constexpr const char* kServiceStopped = "Stopped";
inline constexpr const char* kServiceUnknown = "Unknown";
inline constexpr const char* kProcessRunning = "Running";
inline constexpr const char* kProcessNotRunning = "not running";
}  // namespace brindvel::texts
