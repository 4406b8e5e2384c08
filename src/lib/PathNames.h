#pragma once

namespace brindvel {

// Separator of directory parts in the file names that the agent builds.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace brindvel
