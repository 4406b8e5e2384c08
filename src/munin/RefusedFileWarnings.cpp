/*
 * Words the warnings about plug-in files and writes them as events through one shared limiter.
 * Warn and WarnUnaskableName pick a reason and pass it to WarnWithReason, while WarnLostCharacters
 * writes its own text because that file is still read.
 */
#include "munin/RefusedFileWarnings.h"

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"

namespace brindvel {
namespace {

const char* RefusalReason(FolderFileRefusal refusal) {
  switch (refusal) {
    case FolderFileRefusal::kNotRegular:
      return "not a regular file";
    case FolderFileRefusal::kOutsideFolder:
      return "it leads out of its folder";
    case FolderFileRefusal::kTooLarge:
      return "larger than MaxPluginFileBytes";
    // kNone and kMissing would land here too, but Warn returns before asking for their reason.
    default:
      return "cannot be read";
  }
}

}  // namespace

void RefusedFileWarnings::Warn(EventSource& events, const std::string& fileName,
                               FolderFileRefusal refusal) {
  // This comes before the limiter, so a missing file does not use up the minute of its name.
  if (refusal == FolderFileRefusal::kNone || refusal == FolderFileRefusal::kMissing) return;
  WarnWithReason(events, fileName, RefusalReason(refusal));
}

void RefusedFileWarnings::WarnUnaskableName(EventSource& events, const std::string& fileName) {
  WarnWithReason(events, fileName,
                 "its name holds a blank, at which a Munin command ends the name");
}

void RefusedFileWarnings::WarnLostCharacters(EventSource& events, const std::string& fileName) {
  // The key is the file name alone, so a refusal warned of within the last minute also holds this
  // warning back.
  if (!FLimiter.Due(fileName, WarningLimiter::Clock::now())) return;
  LogClientEvent(events, ClientEvent::kRefusedFile,
                 "Plug-in file " + CutClientText(fileName) +
                     " holds characters that the agent's code page lacks; each is read as the "
                     "code page's default character",
                 kSeverityWarning);
}

void RefusedFileWarnings::WarnWithReason(EventSource& events, const std::string& fileName,
                                         const char* reason) {
  if (!FLimiter.Due(fileName, WarningLimiter::Clock::now())) return;
  LogClientEvent(events, ClientEvent::kRefusedFile,
                 "Plug-in file refused (" + CutClientText(fileName) + "): " + reason,
                 kSeverityWarning);
}

}  // namespace brindvel
