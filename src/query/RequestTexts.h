#pragma once

// Reply texts of the numbered-request protocol, sent exactly as they stand.
namespace brindvel::texts {
inline constexpr const char* kWrongPassword = "ERROR:Wrong password";
inline constexpr const char* kUnknownRequest = "ERROR: Unknown request number";
inline constexpr const char* kInternalError =
    "ERROR: Malformed request or internal error. Check EventLog:";
inline constexpr const char* kFileNotFound = "ERROR: file not found";
inline constexpr const char* kNoProcessToCheck = "No process to check";
inline constexpr const char* kAllServicesRunning = "All services are running";
inline constexpr const char* kAllProcessesRunning = "All processes are running";
}  // namespace brindvel::texts
