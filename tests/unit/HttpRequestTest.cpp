/*
 * Checks how the head of an HTTP request is parsed from a byte buffer. Each parse looks at the
 * buffer from its start and ends in one of three states: complete, incomplete or malformed. A
 * complete parse also tells how many bytes the head took, so that a caller can go on behind it.
 * The tests cover the fields of a good head, the point at which a head counts as ended, and the
 * inputs that must be refused, some of them before their end has arrived.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/HttpRequest.h"

namespace brindvel {
namespace {

// Used both as the request that waits behind another and as the one cut at each length, so it must
// stay a valid head without a body.
const std::string kGet = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:9100\r\n\r\n";

TEST(HttpRequest, ReadsTheHeadOfARequest) {
  const std::string bytes =
      "GET /metrics?name[]=up HTTP/1.1\r\nHost: ws01\r\nAccept: text/plain;q=0.9, */*\r\n"
      "User-Agent: Prometheus/2.42.0\r\n\r\n";
  const HttpParseResult result = ParseHttpRequest(bytes);
  ASSERT_EQ(result.status, HttpParseStatus::kComplete);
  EXPECT_EQ(result.consumed, bytes.size());
  EXPECT_EQ(result.request.method, "GET");
  EXPECT_EQ(result.request.target, "/metrics?name[]=up");
  EXPECT_EQ(result.request.path, "/metrics");
  EXPECT_EQ(result.request.minorVersion, 1);
  EXPECT_TRUE(result.request.keepAlive);
  EXPECT_FALSE(result.request.hasBody);
}

TEST(HttpRequest, TheAbsoluteFormOfATargetIsServedAsItsPath) {
  const struct {
    const char* target;
    const char* path;
  } cases[] = {
      {"http://127.0.0.1:9248/metrics", "/metrics"},
      {"HTTPS://ws01/metrics?name[]=up", "/metrics"},
      {"http://ws01", "/"},
      {"http://ws01?x", "/"},
      {"/a://b", "/a://b"},
      {"ftp://ws01/metrics", "ftp://ws01/metrics"},
      {"*", "*"},
  };
  // The target is kept as it was sent and just the path is derived. An http or https scheme in
  // either case is cut off with its host, and a missing path becomes "/". A target that starts
  // with a slash, or has another scheme, keeps its text as the path.
  for (const auto& c : cases) {
    const HttpParseResult result =
        ParseHttpRequest("GET " + std::string(c.target) + " HTTP/1.1\r\nHost: ws01\r\n\r\n");
    ASSERT_EQ(result.status, HttpParseStatus::kComplete) << c.target;
    EXPECT_EQ(result.request.target, c.target);
    EXPECT_EQ(result.request.path, c.path) << c.target;
  }
}

TEST(HttpRequest, TakesOnlyTheFirstOfPipelinedRequestsAndSkipsEmptyLinesBeforeIt) {
  const std::string first = "\r\n\r\nHEAD /metrics HTTP/1.1\r\nhost: a\r\n\r\n";
  const HttpParseResult result = ParseHttpRequest(first + kGet + kGet);
  ASSERT_EQ(result.status, HttpParseStatus::kComplete);
  // The two empty lines in front count as consumed: 4 bytes for them and 35 for the head make 39.
  // Leaving them out would make the next parse start inside this request.
  EXPECT_EQ(result.consumed, first.size());
  EXPECT_EQ(result.request.method, "HEAD");
}

TEST(HttpRequest, EveryPrefixOfARequestIsIncomplete) {
  // The lengths run from 0 to 46 of 47 bytes, so the last prefix lacks just the final line feed.
  // Reporting any of them as malformed would refuse a request that merely arrives in small parts.
  for (std::size_t length = 0; length < kGet.size(); ++length) {
    EXPECT_EQ(ParseHttpRequest(kGet.substr(0, length)).status, HttpParseStatus::kIncomplete)
        << length;
  }
}

TEST(HttpRequest, KeepAliveAndBody) {
  const struct {
    const char* head;
    bool keepAlive;
    bool hasBody;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\nConnection: Keep-Alive\r\n\r\n", true, false},
      {"GET / HTTP/1.1\r\nHost: a\r\nConnection: upgrade, CLOSE\r\n\r\n", false, false},
      {"GET / HTTP/1.0\r\n\r\n", false, false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false, false},
      {"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", true, false},
      {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\n", false, true},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", false, true},
      {"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 7\r\ncontent-length: 7\r\n\r\n", false, true},
  };
  // A request with a body is complete once its head is, and it turns keep-alive off, since unread
  // body bytes would otherwise be taken for the next request. A Content-Length of 0 is no body,
  // and two equal lengths are accepted as one. HTTP/1.0 is not kept alive even when it asks for
  // it.
  for (const auto& c : cases) {
    const HttpParseResult result = ParseHttpRequest(c.head);
    ASSERT_EQ(result.status, HttpParseStatus::kComplete) << c.head;
    EXPECT_EQ(result.request.keepAlive, c.keepAlive) << c.head;
    EXPECT_EQ(result.request.hasBody, c.hasBody) << c.head;
  }
}

TEST(HttpRequest, MalformedHeads) {
  // With its slash the target is one byte longer than a whole request line may be, so it is too
  // long whatever surrounds it.
  const std::string longTarget = "/" + std::string(http::kMaxRequestLineBytes, 'a');
  std::string manyFields = "GET / HTTP/1.1\r\nHost: a\r\n";
  // Together with Host this makes one field more than the limit.
  for (std::size_t i = 0; i < http::kMaxHeaderFields; ++i) manyFields += "X-A: b\r\n";
  std::string bigHead = "GET / HTTP/1.1\r\nHost: a\r\n";
  // The loop stops just past the limit and adds no empty line, so the size alone must decide:
  // without that check the head would count as incomplete and the buffer could grow on.
  while (bigHead.size() <= http::kMaxHeadBytes)
    bigHead += "X-Long: " + std::string(1000, 'v') + "\r\n";
  const std::string cases[] = {
      "GET /metrics HTTP/1.1\r\n\r\n",                                 // no host
      "GET /metrics HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",           // two hosts
      "GET /metrics HTTP/2.0\r\nHost: a\r\n\r\n",                      // another version
      "GET /metrics HTTP/1.1 \r\nHost: a\r\n\r\n",                     // blank after the version
      "GET  /metrics HTTP/1.1\r\nHost: a\r\n\r\n",                     // two blanks
      "GET /metrics\r\nHost: a\r\n\r\n",                               // no version
      "G(T /metrics HTTP/1.1\r\nHost: a\r\n\r\n",                      // not a token
      "GET /met\x01rics HTTP/1.1\r\nHost: a\r\n\r\n",                  // control byte in the target
      "GET /metrics HTTP/1.1\r\nHost : a\r\n\r\n",                     // blank before the colon
      "GET /metrics HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n",           // a continued line
      "GET /metrics HTTP/1.1\r\nHost: a\nX: b\r\n\r\n",                // a bare line feed
      "GET /metrics HTTP/1.1\nHost: a\n\n",                            // every line so ended
      "GET /metrics HTTP/1.1\n",                                       // before the head has ended
      "\nGET /metrics HTTP/1.1\r\nHost: a\r\n\r\n",                    // an empty line so ended
      "GET /metrics HTTP/1.1\r\nHost: a\r\nX: b\rc\r\n\r\n",           // a bare carriage return
      "GET /metrics HTTP/1.1\r\nHost: a\r\nnocolon\r\n\r\n",           // a line without a colon
      std::string("GET /metrics HTTP/1.1\r\nHost: a\0b\r\n\r\n", 36),  // a zero byte
      "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 9999999999999999999\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
      "GET " + longTarget + " HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET " + longTarget,  // too long before its line has even ended
      manyFields + "\r\n",
      bigHead,  // too long before the head has even ended
      std::string(http::kMaxHeadBytes + 2, '\n'),
      std::string(http::kMaxHeadBytes + 2, '\r'),
  };
  // The zero-byte case gives its length of 36 because a plain literal would end at the zero. The
  // 19-digit length fits an unsigned 64-bit number but not a signed one, and is refused.
  for (const std::string& bytes : cases) {
    EXPECT_EQ(ParseHttpRequest(bytes).status, HttpParseStatus::kMalformed) << bytes.substr(0, 80);
  }
}

}  // namespace
}  // namespace brindvel
