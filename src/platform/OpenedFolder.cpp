/*
 * Reads a folder's file whole, chunk by chunk, through OpenFile, and passes its refusal on when
 * nothing was opened.
 */
#include "platform/Platform.h"

namespace brindvel {

FolderFile OpenedFolder::ReadFile(const std::string& name, std::uint64_t maxBytes) {
  OpenedFolderFile opened = OpenFile(name, maxBytes);
  FolderFile file{opened.refusal, {}};
  if (!opened.file) return file;
  char chunk[65536];
  for (;;) {
    const std::optional<std::size_t> got = opened.file->Read(chunk, sizeof chunk);
    if (!got) return {FolderFileRefusal::kUnreadable, {}};
    if (*got == 0) return file;
    file.contents.append(chunk, *got);
    // Checked after each chunk: with a cap of 100000, two full chunks make 131072 bytes and are
    // refused.
    if (maxBytes != 0 && file.contents.size() > maxBytes) return {FolderFileRefusal::kTooLarge, {}};
  }
}

}  // namespace brindvel
