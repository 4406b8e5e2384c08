#pragma once

#include <string>

namespace brindvel {

// An open folder, and the path it was opened by.
struct BeneathFolder {
  int fd = -1;
  std::string path;
};

// Opens a path relative to an open folder so that the file it reaches lies beneath that folder:
// links are followed only while they stay inside it (an absolute link counts when it names the
// folder by the path it was opened by or by its real path), and a ".." above the folder, an
// absolute link elsewhere or a procfs magic link fails with EXDEV or ELOOP. Each name is looked up
// once, relative to a descriptor already held, so a tree changed meanwhile can never lead out.
// flags are open(2)'s, O_CLOEXEC added. Returns the descriptor, or -1 with errno set.
int OpenBeneath(const BeneathFolder& folder, const std::string& path, int flags);

// The same rule walked one name at a time with openat(O_NOFOLLOW): what kernels without openat2
// get, and what follows absolute links into the folder. OpenBeneath falls back to it by itself.
int OpenBeneathByNames(const BeneathFolder& folder, const std::string& path, int flags);

}  // namespace brindvel
