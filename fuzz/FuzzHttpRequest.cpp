// Bytes from a client of the metrics port, read by the HTTP request reader as the connection reads
// them: in pieces of the size the first byte gives, each request answered before the next is read.
// The requests read must not depend on how the bytes were cut, and what waits stays bounded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/MetricsEndpoint.h"
#include "net/HttpRequest.h"

namespace {

using brindvel::HttpParseStatus;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Everything the connection would do with the bytes, as one text per request and an end.
std::vector<std::string> Exchange(std::string_view input, std::size_t piece) {
  std::vector<std::string> outcome;
  std::string pending;
  std::size_t position = 0;
  for (;;) {
    const brindvel::HttpParseResult parsed = brindvel::ParseHttpRequest(pending);
    if (parsed.status == HttpParseStatus::kMalformed) {
      outcome.push_back("malformed");
      return outcome;
    }
    if (parsed.status == HttpParseStatus::kComplete) {
      const brindvel::HttpRequest& request = parsed.request;
      Check(parsed.consumed > 0 && parsed.consumed <= pending.size());
      Check(parsed.consumed <= brindvel::http::kMaxHeadBytes);
      // The path begins the target, or (absolute form) follows its authority, or is "/" alone.
      Check(!request.method.empty() &&
            (request.target.find(request.path) != std::string::npos || request.path == "/"));
      Check(!(request.keepAlive && request.hasBody));
      const auto response =
          brindvel::AnswerMetricsRequest(request, [] { return std::string("x"); });
      const std::string reply =
          brindvel::FormatHttpResponse(response, request.method == "HEAD", request.keepAlive);
      outcome.push_back(request.method + " " + request.target + " " +
                        std::to_string(request.keepAlive) + " " + reply);
      pending.erase(0, parsed.consumed);
      if (!request.keepAlive) return outcome;
      continue;
    }
    Check(pending.size() <= brindvel::http::kMaxHeadBytes);
    if (position >= input.size()) return outcome;
    pending.append(input.substr(position, piece));
    position += piece;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  Check(Exchange(input, piece) == Exchange(input, input.size() + 1));
  return 0;
}
