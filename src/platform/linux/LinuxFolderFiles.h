#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The safe reads of files asked for by name within one folder (Files::ResolveFolder and
// Files::ReadFileInFolder), by POSIX calls.
std::string ResolveFolderPath(const std::string& folder);
FolderFile ReadFolderFile(const std::string& resolvedFolder, const std::string& name,
                          std::uint64_t maxBytes, bool wantContents);

}  // namespace brindvel
