/*
 * Checks the answers to HTTP requests for the metrics page, down to the exact bytes. A request
 * line is parsed by the real parser, answered with a stand-alone scrape callback, and formatted as
 * a response. The callback counts its calls, so each reply also shows whether a scrape was made.
 */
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

// The keepAlive argument goes straight to the formatter and does not follow the parsed request;
// false adds the Connection: close line.
std::string Reply(const std::string& method, const std::string& target, bool keepAlive = true) {
  int scrapes = 0;
  const HttpRequest request = Request(method, target);
  const HttpResponse response = AnswerMetricsRequest(request, [&scrapes] {
    ++scrapes;
    return std::string("brindvel_up 1\n");
  });
  // HEAD on the metrics path scrapes too, since the length has to be that of a real page. Other
  // replies, the root page included, must not cost a scrape.
  const bool scraped = response.status == 200 && request.path == "/metrics";
  EXPECT_EQ(scrapes, scraped ? 1 : 0) << method << " " << target;
  return FormatHttpResponse(response, request.method == "HEAD", keepAlive);
}

TEST(MetricsEndpoint, AnswersByMethodAndPath) {
  const std::string page =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
      "Content-Length: 14\r\n\r\n";
  EXPECT_EQ(Reply("GET", "/metrics"), page + "brindvel_up 1\n");
  EXPECT_EQ(Reply("GET", "/metrics?collect[]=cpu"), page + "brindvel_up 1\n");
  // The absolute form, as a proxy sends it.
  EXPECT_EQ(Reply("GET", "http://a/metrics"), page + "brindvel_up 1\n");
  // HEAD tells the length of the page without sending it.
  EXPECT_EQ(Reply("HEAD", "/metrics"), page);
  EXPECT_EQ(Reply("GET", "/metrics", false),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
            "Content-Length: 14\r\nConnection: close\r\n\r\nbrindvel_up 1\n");
  const std::string notFound =
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 10\r\n\r\nNot Found\n";
  // The path has to match exactly, in case and without a trailing slash.
  for (const char* target : {"/index.html", "/metrics/", "/Metrics", "*", "http://a/metrics/"}) {
    EXPECT_EQ(Reply("GET", target), notFound) << target;
  }
  const std::string notAllowed =
      "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 19\r\nAllow: GET, HEAD\r\n\r\nMethod Not Allowed\n";
  // The method is judged before the path, so an unknown path gives 405 here and not 404. Methods
  // are case-sensitive, which is why "get" is refused.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "get", "BREW"}) {
    EXPECT_EQ(Reply(method, "/metrics"), notAllowed) << method;
    EXPECT_EQ(Reply(method, "/elsewhere"), notAllowed) << method;
  }
}

TEST(MetricsEndpoint, TheRootIsAPageThatLinksToTheMetricsWithoutScraping) {
  const std::string get = Reply("GET", "/");
  const std::string head = Reply("HEAD", "/?from=browser");
  EXPECT_EQ(get.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", 0), 0u)
      << get;
  EXPECT_NE(get.find("<a href=\"metrics\">"), std::string::npos) << get;
  // HEAD sends the same head, and no body.
  EXPECT_EQ(head, get.substr(0, get.find("\r\n\r\n") + 4));
  EXPECT_EQ(Reply("POST", "/").rfind("HTTP/1.1 405 ", 0), 0u);
}

}  // namespace
}  // namespace brindvel
