#pragma once

#include <string>

#include "net/WarningLimiter.h"
#include "platform/Platform.h"

namespace brindvel {

// The warnings about files that exist but were refused: one per file a minute. Safe from every
// thread.
class RefusedFileWarnings {
 public:
  // Writes a warning naming the file unless the refusal is kNone or kMissing, or the file was
  // named within the last minute.
  void Warn(EventSource& events, const std::string& fileName, FolderFileRefusal refusal);
  // The same warning for a file that the Munin commands can never ask for: its name holds a blank.
  void WarnUnaskableName(EventSource& events, const std::string& fileName);
  // A warning that a file saved as Unicode was read with characters that the agent's 8-bit text
  // lacks, at most once a minute per file.
  void WarnLostCharacters(EventSource& events, const std::string& fileName);

 private:
  void WarnWithReason(EventSource& events, const std::string& fileName, const char* reason);

  WarningLimiter FLimiter;
};

}  // namespace brindvel
