#include "munin/GraphConfigPieces.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakePlatform.h"
#include "ShortReadFile.h"
#include "munin/GraphConfig.h"
#include "plugins/AgentText.h"

namespace brindvel {
namespace {

using fakes::ShortReadFile;

std::string Utf16LittleEndian(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// However the file's reads and the pieces fall, the pieces joined are the reply of the whole
// file as the agent reads it, each piece within its size and ending at a line end unless one
// line alone is longer.
TEST(GraphConfigPieces, ThePiecesJoinedAreTheWholeReplyWhereverTheCutsFall) {
  fakes::FakePlatform fake;
  const std::string longLine(300, 'x');
  const std::string contents[] = {
      "",
      "graph_title CPU\r\ngraph_vlabel %\n\ncpu.label cpu\r\r\n",
      "a\rb\r\nc\n",
      std::string("before\nzero\0after\n", 18),
      longLine + "\n" + longLine,
      "\xEF\xBB\xBFgraph_title fr\xc3\xa9"
      "e \xf0\x9f\x98\x80\r\nx.label \xe9\n",
      Utf16LittleEndian(u"graph_title \u00e9t\u00e9\r\n\U0001F600.label a\nb\xD800"),
      "\xFE\xFF",
      "\xFF",
  };
  for (const std::string& file : contents) {
    bool lost = false;
    const std::string expected = GraphConfigReply(AgentTextOfFile(file, fake.systemInfo, lost));
    for (const std::size_t readBytes : {std::size_t{1}, std::size_t{3}, std::size_t{16384}}) {
      for (const std::size_t pieceBytes : {std::size_t{5}, std::size_t{64}}) {
        SCOPED_TRACE(file + ", reads of " + std::to_string(readBytes) + ", pieces of " +
                     std::to_string(pieceBytes));
        GraphConfigPieces pieces(std::make_unique<ShortReadFile>(file, readBytes), 0,
                                 fake.systemInfo, pieceBytes);
        std::string joined;
        for (int i = 0; i < 1000; ++i) {
          const GraphConfigPieces::Piece piece = pieces.Next();
          ASSERT_EQ(piece.failure, FolderFileRefusal::kNone);
          ASSERT_LE(piece.text.size(), pieceBytes);
          joined += piece.text;
          if (piece.last) break;
          const bool lineEnds = piece.text.back() == '\n';
          EXPECT_TRUE(lineEnds || piece.text.find('\n') == std::string::npos) << piece.text;
        }
        EXPECT_EQ(joined, expected);
        EXPECT_EQ(pieces.LostCharacters(), lost);
      }
    }
  }
}

// A read that fails, and a file that grows past the cap while it is read, end the reply.
TEST(GraphConfigPieces, AFailedReadOrAFileGrownPastTheCapEndsTheReply) {
  fakes::FakePlatform fake;
  std::string file;
  while (file.size() < 4096) file += "field.label value\n";
  const struct {
    std::size_t cap;
    std::size_t failAfter;
    FolderFileRefusal failure;
  } cases[] = {
      {0, 1000, FolderFileRefusal::kUnreadable},
      {2000, 0, FolderFileRefusal::kTooLarge},
  };
  for (const auto& c : cases) {
    GraphConfigPieces pieces(std::make_unique<ShortReadFile>(file, 100, c.failAfter), c.cap,
                             fake.systemInfo, 256);
    GraphConfigPieces::Piece piece;
    for (int i = 0; i < 100 && piece.failure == FolderFileRefusal::kNone && !piece.last; ++i) {
      piece = pieces.Next();
    }
    EXPECT_EQ(piece.failure, c.failure);
    EXPECT_TRUE(piece.last);
  }
}

}  // namespace
}  // namespace brindvel
