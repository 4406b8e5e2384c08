#include "munin/GraphConfig.h"

#include <algorithm>

namespace brindvel {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// What ends a line, and the zero byte that ends the text.
constexpr std::string_view kStops("\r\n\0", 3);

}  // namespace

std::string GraphConfigReply(std::string_view contents) {
  std::string reply;
  // At most one more byte per line end, and the terminator: made at its size.
  std::size_t lineEnds = 0;
  for (const char c : contents) lineEnds += c == '\n' || c == '\r' ? 1 : 0;
  reply.reserve(contents.size() + lineEnds + 3);
  GraphConfigLines lines;
  lines.Take(contents, reply);
  lines.Finish(reply);
  return reply;
}

void GraphConfigLines::Take(std::string_view text, std::string& reply) {
  std::size_t start = 0;
  while (!FEnded && start < text.size()) {
    // The LF of a CR LF cut between two texts.
    if (FAfterCarriageReturn && text[start] == '\n') ++start;
    FAfterCarriageReturn = false;
    const std::size_t stop = std::min(text.find_first_of(kStops, start), text.size());
    if (stop > start) {
      if (FLineEndWaits) reply.append(kLineEnd);
      FLineEndWaits = false;
      reply.append(text.substr(start, stop - start));
    }
    if (stop == text.size()) return;
    if (text[stop] == '\0') {
      FEnded = true;
      return;
    }
    if (FLineEndWaits) reply.append(kLineEnd);
    FLineEndWaits = true;
    FAfterCarriageReturn = text[stop] == '\r';
    start = stop + 1;
  }
}

void GraphConfigLines::Finish(std::string& reply) const {
  reply.append("\n.\n");
}

}  // namespace brindvel
