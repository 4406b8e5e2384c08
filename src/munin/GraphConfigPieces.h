#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "munin/GraphConfig.h"
#include "platform/Platform.h"
#include "plugins/AgentText.h"

namespace brindvel {

// The "config" reply of a graph configuration file made in pieces as it is read, so that no more
// than a piece and a read of the file are held whatever its size. Each piece holds at most
// pieceBytes and ends after a line unless a line alone is longer; the pieces of a longer line are
// of pieceBytes each, so that a reply written line by line is cut the same as when it is whole.
// Reads block on the file: each piece is made on a worker, one at a time.
class GraphConfigPieces {
 public:
  struct Piece {
    std::string text;
    bool last = false;
    // kUnreadable or kTooLarge (a file that grew past the cap) when the reply cannot go on.
    FolderFileRefusal failure = FolderFileRefusal::kNone;
  };

  GraphConfigPieces(std::unique_ptr<OpenedFile> file, std::uint64_t maxBytes, SystemInfo& system,
                    std::size_t pieceBytes);

  Piece Next();
  // Whether a character of a Unicode file read so far had no place in the agent's text.
  bool LostCharacters() const { return FText.LostCharacters(); }

 private:
  // Reads the file until pieceBytes of the reply are made, or to its end.
  FolderFileRefusal Fill();

  std::unique_ptr<OpenedFile> FFile;  // released at the end of the file
  const std::uint64_t FMaxBytes;
  const std::size_t FPieceBytes;
  std::uint64_t FReadBytes = 0;
  AgentTextDecoder FText;
  GraphConfigLines FLines;
  std::string FReply;  // made and not handed out yet
};

}  // namespace brindvel
