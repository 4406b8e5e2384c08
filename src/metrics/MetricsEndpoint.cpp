#include "metrics/MetricsEndpoint.h"

#include "lib/ExpositionWriter.h"

namespace brindvel {
namespace {

// What a browser pointed at the port finds: the way to the metrics. The link is relative, so that
// it holds behind a proxy that serves the port under a path of its own.
constexpr const char* kHomePage =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>Brindvel</title></head>\n"
    "<body><h1>Brindvel</h1><p><a href=\"metrics\">Metrics</a></p></body></html>\n";

}  // namespace

bool AsksForMetricsPage(const HttpRequest& request) {
  return (request.method == "GET" || request.method == "HEAD") && request.path == "/metrics";
}

HttpResponse AnswerMetricsRequest(const HttpRequest& request,
                                  const std::function<std::string()>& scrape) {
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse response = HttpErrorResponse(405);
    response.allow = "GET, HEAD";
    return response;
  }
  if (request.path == "/") {
    HttpResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = kHomePage;
    return response;
  }
  if (request.path != "/metrics") return HttpErrorResponse(404);
  // HEAD scrapes too, so that its length is the length GET would send.
  HttpResponse response;
  response.contentType = ExpositionWriter::kContentType;
  response.body = scrape();
  return response;
}

}  // namespace brindvel
