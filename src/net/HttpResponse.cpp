/*
 * Turns a reply into the bytes of an HTTP/1.1 message and builds error replies, both wording the
 * status from one table.
 */
#include "net/HttpResponse.h"

namespace brindvel {
namespace {

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 503:
      return "Service Unavailable";
    // An unlisted status keeps its number but gets this phrase: 302 would give "302 Internal
    // Server Error".
    default:
      return "Internal Server Error";
  }
}

}  // namespace

std::string FormatHttpResponse(const HttpResponse& response, bool headOnly, bool keepAlive) {
  std::string text =
      "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) + "\r\n";
  text += "Content-Type: " + response.contentType + "\r\n";
  // Counted in bytes: the 404 body "Not Found\n" gives 10.
  text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  if (!response.allow.empty()) text += "Allow: " + response.allow + "\r\n";
  // Keeping the connection open needs no field, as it is the default in HTTP/1.1.
  if (!keepAlive) text += "Connection: close\r\n";
  text += "\r\n";
  if (!headOnly) text += response.body;
  return text;
}

HttpResponse HttpErrorResponse(int status) {
  HttpResponse response;
  response.status = status;
  response.body = std::string(ReasonPhrase(status)) + "\n";
  return response;
}

}  // namespace brindvel
