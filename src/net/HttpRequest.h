#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindvel {

// What the metrics port takes from a client before it answers: the request line and the header
// fields, never a body. Past these bounds a request is malformed, so a client holds at most one
// request head of buffered bytes.
namespace http {
inline constexpr std::size_t kMaxHeadBytes = 8192;  // request line, fields and the empty line
inline constexpr std::size_t kMaxRequestLineBytes = 2048;
inline constexpr std::size_t kMaxHeaderFields = 64;
}  // namespace http

struct HttpRequest {
  std::string method;
  std::string target;  // as sent
  std::string path;    // the target without its query
  int minorVersion = 1;
  // The client may send another request on the connection after the reply.
  bool keepAlive = true;
  // A body follows the head; it is never read, so the connection ends after the reply.
  bool hasBody = false;
};

enum class HttpParseStatus { kIncomplete, kComplete, kMalformed };

struct HttpParseResult {
  HttpParseStatus status = HttpParseStatus::kIncomplete;
  HttpRequest request;
  // Bytes of the head, its empty line included; set when complete.
  std::size_t consumed = 0;
};

// Reads the first request head of the bytes received so far (HTTP/1.0 or HTTP/1.1, lines ended
// by CR LF). Incomplete while the head has not ended and is still within the bounds.
HttpParseResult ParseHttpRequest(std::string_view bytes);

}  // namespace brindvel
