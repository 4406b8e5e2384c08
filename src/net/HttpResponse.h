#pragma once

#include <string>

namespace brindvel {

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  // The methods the target takes, sent with 405.
  std::string allow;
};

// The status line, the header fields and, unless the request was HEAD, the body. The length is
// always that of the body, so a HEAD reply tells what a GET would send.
std::string FormatHttpResponse(const HttpResponse& response, bool headOnly, bool keepAlive);

// A short plain-text reply for an error status, its reason phrase as body.
HttpResponse HttpErrorResponse(int status);

}  // namespace brindvel
