// Numbered requests as any client could send them, answered by the service module over the fakes
// after a start and a first tick, as the request port answers them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzAgent.h"
#include "query/RequestTexts.h"

using namespace brindvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string request(reinterpret_cast<const char*>(data), size);
  const std::string reply = fuzzing::FreshAgentNowAndThen().service.HandleRequest(request);

  // The catch-all reply echoes what follows the first "&", and never the password field. (A
  // request that holds that text itself may get it back from a reply that quotes its argument.)
  const std::string internalError = texts::kInternalError;
  if (reply.starts_with(internalError) && request.find(internalError) == std::string::npos) {
    const std::size_t firstSeparator = request.find('&');
    const std::string echoed =
        firstSeparator == std::string::npos ? "" : request.substr(firstSeparator + 1);
    if (reply.substr(internalError.size()) != echoed) std::abort();
  }
  return 0;
}
