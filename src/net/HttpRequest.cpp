#include "net/HttpRequest.h"

#include <optional>

#include "lib/AsciiCase.h"

namespace brindvel {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::size_t kMaxContentLengthDigits = 18;

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Visible ASCII only: no blank, no control byte, nothing above 126.
bool IsTarget(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '!' || c > '~') return false;
  }
  return true;
}

// Tabs, visible ASCII and bytes above 127; no other control byte.
bool IsFieldValue(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte == 0x7F)) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<long long> ContentLength(std::string_view value) {
  if (value.empty() || value.size() > kMaxContentLengthDigits) return std::nullopt;
  long long length = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + (c - '0');
  }
  return length;
}

// The path of an origin-form target ("/metrics?x"), or of an absolute-form one, as a proxy sends
// it ("http://host:9248/metrics"): without the query, "/" when the authority stands alone.
std::string_view PathOf(std::string_view target) {
  target = target.substr(0, target.find('?'));
  const std::size_t schemeEnd = target.find("://");
  if (target.starts_with('/') || schemeEnd == std::string_view::npos) return target;
  const std::string_view scheme = target.substr(0, schemeEnd);
  if (!SameIgnoringAsciiCase(scheme, "http") && !SameIgnoringAsciiCase(scheme, "https")) {
    return target;
  }
  const std::size_t pathStart = target.find('/', schemeEnd + 3);
  return pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
}

// A line feed without its carriage return: such a head can never end as this reader reads it.
bool HasBareLineFeed(std::string_view bytes) {
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
       at = bytes.find('\n', at + 1)) {
    if (at == 0 || bytes[at - 1] != '\r') return true;
  }
  return false;
}

// The request line: method, target and version, separated by single blanks.
bool ReadRequestLine(std::string_view line, HttpRequest& request) {
  const std::size_t firstBlank = line.find(' ');
  const std::size_t secondBlank = line.find(' ', firstBlank + 1);
  if (firstBlank == std::string_view::npos || secondBlank == std::string_view::npos) return false;
  const std::string_view method = line.substr(0, firstBlank);
  const std::string_view target = line.substr(firstBlank + 1, secondBlank - firstBlank - 1);
  const std::string_view version = line.substr(secondBlank + 1);
  if (!IsToken(method) || !IsTarget(target)) return false;
  if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || version[7] < '0' ||
      version[7] > '9') {
    return false;
  }
  request.method = method;
  request.target = target;
  request.path = PathOf(target);
  request.minorVersion = version[7] - '0';
  return true;
}

// The header fields that shape the exchange; the others are checked for form only.
struct FieldsSeen {
  int hosts = 0;
  bool close = false;
  bool chunked = false;
  std::optional<long long> contentLength;
};

bool ReadField(std::string_view line, FieldsSeen& seen) {
  const std::size_t colon = line.find(':');
  // No blank may stand before the colon, and a line may not continue the one before it.
  if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return false;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (!IsFieldValue(value)) return false;
  if (SameIgnoringAsciiCase(name, "Host")) ++seen.hosts;
  if (SameIgnoringAsciiCase(name, "Transfer-Encoding")) seen.chunked = true;
  if (SameIgnoringAsciiCase(name, "Content-Length")) {
    const auto length = ContentLength(value);
    // Two lengths that differ leave the end of the body in doubt.
    if (!length || (seen.contentLength && *seen.contentLength != *length)) return false;
    seen.contentLength = length;
  }
  if (SameIgnoringAsciiCase(name, "Connection")) {
    std::string_view options = value;
    while (!options.empty()) {
      const std::size_t comma = options.find(',');
      const std::string_view option = TrimBlanks(options.substr(0, comma));
      if (SameIgnoringAsciiCase(option, "close")) seen.close = true;
      options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
    }
  }
  return true;
}

HttpParseResult Malformed() {
  return {HttpParseStatus::kMalformed, {}, 0};
}

}  // namespace

HttpParseResult ParseHttpRequest(std::string_view bytes) {
  // Empty lines before a request are left over from the one before it, and are skipped.
  std::size_t start = 0;
  while (bytes.substr(start, kLineEnd.size()) == kLineEnd) start += kLineEnd.size();
  if (start > http::kMaxHeadBytes) return Malformed();

  const std::string_view pending = bytes.substr(start);
  const std::size_t headEnd = pending.find(kHeadEnd);
  const std::size_t lineEnd = pending.find(kLineEnd);
  const std::size_t headSize =
      headEnd == std::string_view::npos ? pending.size() : headEnd + kHeadEnd.size();
  // A line not yet ended may already hold the CR of its end.
  const std::size_t lineSize = lineEnd != std::string_view::npos ? lineEnd
                               : pending.ends_with('\r')         ? pending.size() - 1
                                                                 : pending.size();
  if (start + headSize > http::kMaxHeadBytes || lineSize > http::kMaxRequestLineBytes ||
      HasBareLineFeed(pending.substr(0, headSize))) {
    return Malformed();
  }
  if (headEnd == std::string_view::npos) return {};

  HttpParseResult result{HttpParseStatus::kComplete, {}, start + headSize};
  HttpRequest& request = result.request;
  if (!ReadRequestLine(pending.substr(0, lineEnd), request)) return Malformed();

  FieldsSeen seen;
  std::size_t fields = 0;
  std::size_t position = lineEnd + kLineEnd.size();
  while (position < headEnd + kLineEnd.size()) {
    const std::size_t end = pending.find(kLineEnd, position);
    if (++fields > http::kMaxHeaderFields) return Malformed();
    if (!ReadField(pending.substr(position, end - position), seen)) return Malformed();
    position = end + kLineEnd.size();
  }
  // HTTP/1.1 and later name exactly one host; a length beside a transfer coding could smuggle a
  // request.
  if (request.minorVersion >= 1 && seen.hosts != 1) return Malformed();
  if (seen.chunked && seen.contentLength) return Malformed();

  request.hasBody = seen.chunked || seen.contentLength.value_or(0) > 0;
  // HTTP/1.0 clients get one reply per connection.
  request.keepAlive = request.minorVersion >= 1 && !seen.close && !request.hasBody;
  return result;
}

}  // namespace brindvel
