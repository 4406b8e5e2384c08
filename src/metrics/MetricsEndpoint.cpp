#include "metrics/MetricsEndpoint.h"

#include "metrics/ExpositionWriter.h"

namespace brindvel {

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
  if (request.path != "/metrics") return HttpErrorResponse(404);
  // HEAD scrapes too, so that its length is the length GET would send.
  HttpResponse response;
  response.contentType = ExpositionWriter::kContentType;
  response.body = scrape();
  return response;
}

}  // namespace brindvel
