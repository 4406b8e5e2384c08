#include "munin/GraphConfigPieces.h"

#include <array>

namespace brindvel {
namespace {

constexpr std::size_t kReadBytes = 16384;

}  // namespace

GraphConfigPieces::GraphConfigPieces(std::unique_ptr<OpenedFile> file, std::uint64_t maxBytes,
                                     SystemInfo& system, std::size_t pieceBytes)
    : FFile(std::move(file)), FMaxBytes(maxBytes), FPieceBytes(pieceBytes), FText(system) {}

GraphConfigPieces::Piece GraphConfigPieces::Next() {
  if (const FolderFileRefusal failure = Fill(); failure != FolderFileRefusal::kNone) {
    return {{}, true, failure};
  }
  Piece piece;
  piece.last = !FFile && FReply.size() <= FPieceBytes;
  std::size_t cut = FReply.size();
  if (!piece.last) {
    // After the last line that ends within the piece, or the piece's full length of a longer one.
    const std::size_t lineEnd = FReply.rfind('\n', FPieceBytes - 1);
    cut = lineEnd == std::string::npos ? FPieceBytes : lineEnd + 1;
  }
  piece.text = FReply.substr(0, cut);
  FReply.erase(0, cut);
  return piece;
}

FolderFileRefusal GraphConfigPieces::Fill() {
  std::array<char, kReadBytes> chunk;
  while (FFile && FReply.size() <= FPieceBytes) {
    const std::optional<std::size_t> got = FFile->Read(chunk.data(), chunk.size());
    if (!got) return FolderFileRefusal::kUnreadable;
    FReadBytes += *got;
    // A file that grows while it is read is held to the cap as well.
    if (FMaxBytes != 0 && FReadBytes > FMaxBytes) return FolderFileRefusal::kTooLarge;
    const bool atEnd = *got == 0;
    FLines.Take(FText.Take(std::string_view(chunk.data(), *got), atEnd), FReply);
    if (atEnd || FLines.Ended()) {
      FLines.Finish(FReply);
      FFile.reset();
    }
  }
  return FolderFileRefusal::kNone;
}

}  // namespace brindvel
