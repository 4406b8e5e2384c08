#pragma once

#include <functional>
#include <string>

#include "net/HttpRequest.h"
#include "net/HttpResponse.h"

namespace brindvel {

// Whether the request gets the page that a scrape makes (and so has to wait for one).
bool AsksForMetricsPage(const HttpRequest& request);

// The metrics port's answer to one request: GET and HEAD of /metrics give the page that scrape
// makes, of / a small HTML page that links to it; any other method is 405 and any other path 404.
HttpResponse AnswerMetricsRequest(const HttpRequest& request,
                                  const std::function<std::string()>& scrape);

}  // namespace brindvel
