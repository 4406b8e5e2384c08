#pragma once

#include <string>
#include <string_view>

namespace brindvel {

// The "config" reply made of a graph configuration file's contents: its lines joined by CR LF, then
// LF, "." and LF. Lines end at CR LF, LF or CR, a zero byte ends the
// text, and a final line end adds no empty line.
std::string GraphConfigReply(std::string_view contents);

// The same reply made of the contents taken in pieces as they are read: the replies' parts joined
// are GraphConfigReply of the whole.
class GraphConfigLines {
 public:
  // Appends to reply what the next text adds to it.
  void Take(std::string_view text, std::string& reply);
  // Appends the end of the reply, after the last text.
  void Finish(std::string& reply) const;
  // A zero byte ended the text: what follows is left out.
  bool Ended() const { return FEnded; }

 private:
  bool FLineEndWaits = false;  // a line end, written only when a line follows it
  bool FAfterCarriageReturn = false;
  bool FEnded = false;
};

}  // namespace brindvel
