#pragma once

// Texts of the Munin node protocol and of its events, sent and written exactly as they stand.
namespace brindvel::munin {

inline constexpr const char* kGreeting = "# munin node at ";

// Command words, compared byte for byte.
inline constexpr const char* kList = "list";
inline constexpr const char* kQuit = "quit";
inline constexpr const char* kConfig = "config";
inline constexpr const char* kFetch = "fetch";
inline constexpr const char* kCap = "cap";

inline constexpr const char* kQuitReply = "quit\n";
// No capabilities: masters then ask "config" and "fetch" the classic way.
inline constexpr const char* kCapReply = "cap\n";
inline constexpr const char* kEndOfReply = ".\n";
inline constexpr const char* kValueSuffix = ".value ";

// A Munin comment line, so the master sees a complete (empty) configuration.
inline constexpr const char* kMissingConfigBegin = "# Unable to locate config file (";
inline constexpr const char* kMissingConfigEnd = ")\n.\n";

// Events.
inline constexpr const char* kCommandEvent = "cmd: ";
inline constexpr const char* kBusyEvent =
    "Brindvel Error: every worker is busy and the Munin queue is full; the connection is closed";
inline constexpr const char* kMissingPluginBegin = "Unable to locate plugin, (";
inline constexpr const char* kFileNameEnd = ")";
inline constexpr const char* kCounterInvalid = "Counter invalid: ";
inline constexpr const char* kCounterStatusBegin = "Counter invalid Result Status (";
inline constexpr const char* kCounterStatusEnd = "): ";

// The built-in "df" graph.
inline constexpr const char* kDiskGraphHead =
    "graph_title Filesystem usage (in%)\r\n"
    "graph_args --upper-limit 100 -l 0\r\n"
    "graph_vlabel %\r\n"
    "graph_category disk\r\n"
    "graph_info This graph shows disk usage on the machine.\r\n";
inline constexpr const char* kDiskFieldPrefix = "disk_";
inline constexpr const char* kLabelSuffix = ".label ";
inline constexpr const char* kInfoSuffix = ".info ";

// The built-in "cpu" graph.
inline constexpr const char* kCpuField = "system";

}  // namespace brindvel::munin
