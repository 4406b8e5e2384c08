// The request port's read path with its size cap: what one read event takes of the bytes a client
// sent (at most one byte past the cap), answered by the request handler over the fakes. Two length
// bytes stretch the rest of the input, so that short inputs reach requests around and past the cap.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzAgent.h"
#include "protocol/RequestTexts.h"
#include "service/Brindvel.h"

using namespace brindvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t length = std::size_t{data[0]} * 512 + data[1];
  std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  if (body.empty()) body = "&";
  std::string sent = body;
  while (sent.size() < length) sent += body;

  RequestHandler& handler = fuzzing::FreshAgentNowAndThen().handler;
  const std::string taken = sent.substr(0, kMaxRequestBytes + 1);
  if (taken.size() <= kMaxRequestBytes) {
    handler.HandleRequest(taken);
    return 0;
  }
  // Too long: the catch-all reply with the echo cut to the cap, never the password field.
  const std::string head = taken.substr(0, kMaxRequestBytes);
  const std::string reply = handler.TooLong(head);
  const std::size_t firstSeparator = head.find('&');
  const std::string echoed =
      firstSeparator == std::string::npos ? "" : head.substr(firstSeparator + 1);
  if (reply != texts::kInternalError + echoed) std::abort();
  return 0;
}
