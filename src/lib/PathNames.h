#pragma once

namespace brindvel {

// Separator of directory parts in the file names that the agent builds.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Whether file names follow Windows rules (reserved device names such as CON or COM1).
#ifdef _WIN32
inline constexpr bool kWindowsFileNames = true;
#else
inline constexpr bool kWindowsFileNames = false;
#endif

// Whether the system names its counters in its own language, so that a missing counters
// definitions file (the translations) is worth a warning.
#ifdef _WIN32
inline constexpr bool kTranslatedCounterNames = true;
#else
inline constexpr bool kTranslatedCounterNames = false;
#endif

// What a base directory left empty in the settings stands for, written before the separator: on
// Windows the root of the current drive (the name then begins with the separator), elsewhere the
// process's working directory, never the file-system root.
#ifdef _WIN32
inline constexpr const char* kEmptyBaseDirectory = "";
#else
inline constexpr const char* kEmptyBaseDirectory = ".";
#endif

}  // namespace brindvel
