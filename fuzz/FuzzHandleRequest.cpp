// Numbered requests as any client could send them, answered by the request handler over the fakes
// with a state such as a running agent holds, without a socket.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzAgent.h"
#include "protocol/RequestTexts.h"

using namespace brindvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string request(reinterpret_cast<const char*>(data), size);
  RequestHandler& handler = fuzzing::FreshAgentNowAndThen().handler;
  // The request is read once, for where it runs and for its answer.
  const NumberedRequest parsed = handler.Parse(request);
  RequestHandler::MayBlock(parsed);
  const std::string reply = handler.HandleRequest(parsed);

  // The catch-all reply echoes what follows the first "&", and never the password field. (A
  // request that holds that text itself may get it back from a reply that quotes its argument.)
  const std::string internalError = texts::kInternalError;
  if (reply.starts_with(internalError) && request.find(internalError) == std::string::npos) {
    const std::size_t firstSeparator = request.find('&');
    const std::string echoed =
        firstSeparator == std::string::npos ? "" : request.substr(firstSeparator + 1);
    if (reply.substr(internalError.size()) != echoed) std::abort();
  }
  // Without the password nothing but the refusal comes back.
  if (!request.starts_with("pw&") && request != "pw" && reply != texts::kWrongPassword) {
    std::abort();
  }
  return 0;
}
