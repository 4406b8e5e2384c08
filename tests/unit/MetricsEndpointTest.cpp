#include <gtest/gtest.h>

#include <string>

#include "metrics/MetricsEndpoint.h"
#include "net/HttpRequest.h"

namespace brindvel {
namespace {

HttpRequest Request(const std::string& method, const std::string& target) {
  const HttpParseResult parsed =
      ParseHttpRequest(method + " " + target + " HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(parsed.status, HttpParseStatus::kComplete);
  return parsed.request;
}

std::string Reply(const std::string& method, const std::string& target, bool keepAlive = true) {
  int scrapes = 0;
  const HttpRequest request = Request(method, target);
  const HttpResponse response = AnswerMetricsRequest(request, [&scrapes] {
    ++scrapes;
    return std::string("brindvel_up 1\n");
  });
  EXPECT_EQ(scrapes, response.status == 200 ? 1 : 0) << method << " " << target;
  return FormatHttpResponse(response, request.method == "HEAD", keepAlive);
}

TEST(MetricsEndpoint, AnswersByMethodAndPath) {
  const std::string page =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
      "Content-Length: 14\r\n\r\n";
  EXPECT_EQ(Reply("GET", "/metrics"), page + "brindvel_up 1\n");
  EXPECT_EQ(Reply("GET", "/metrics?collect[]=cpu"), page + "brindvel_up 1\n");
  // HEAD tells the length of the page without sending it.
  EXPECT_EQ(Reply("HEAD", "/metrics"), page);
  EXPECT_EQ(Reply("GET", "/metrics", false),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
            "Content-Length: 14\r\nConnection: close\r\n\r\nbrindvel_up 1\n");
  const std::string notFound =
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 10\r\n\r\nNot Found\n";
  for (const char* target : {"/", "/metrics/", "/Metrics", "*", "http://a/metrics"}) {
    EXPECT_EQ(Reply("GET", target), notFound) << target;
  }
  const std::string notAllowed =
      "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 19\r\nAllow: GET, HEAD\r\n\r\nMethod Not Allowed\n";
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "get", "BREW"}) {
    EXPECT_EQ(Reply(method, "/metrics"), notAllowed) << method;
    EXPECT_EQ(Reply(method, "/elsewhere"), notAllowed) << method;
  }
}

}  // namespace
}  // namespace brindvel
