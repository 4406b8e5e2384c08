#include "net/HttpConnection.h"

#include <asio/dispatch.hpp>
#include <asio/write.hpp>

namespace brindvel {

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, const HttpHandler& handler,
                               const HttpLimits& limits, ConnectionTable& table,
                               ConnectionTable::Id id, ClosedHandler onClosed)
    : FSocket(std::move(socket)),
      FHandler(handler),
      FLimits(limits),
      FTable(table),
      FId(id),
      FOnClosed(std::move(onClosed)) {}

void HttpConnection::Close() {
  if (FClosed) return;
  FClosed = true;
  // The server lets its reference go below; this one keeps the connection until the end.
  const auto self = shared_from_this();
  FTable.Remove(FId);
  std::error_code ignored;
  FSocket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  FSocket.close(ignored);
  FOnClosed(FId);
}

void HttpConnection::MarkWaiting() {
  FTable.Waiting(FId, ConnectionTable::Clock::now());
}

void HttpConnection::Read() {
  FSocket.async_read_some(
      asio::buffer(FChunk),
      [self = shared_from_this()](const std::error_code& error, std::size_t received) {
        if (self->FClosed) return;
        if (error) {
          self->Close();
          return;
        }
        // Bytes after the last reply do not keep a closing connection.
        if (self->FDraining) {
          self->Drain();
          return;
        }
        self->MarkWaiting();
        self->FPending.append(self->FChunk.data(), received);
        self->Process();
      });
}

void HttpConnection::Process() {
  const HttpParseResult parsed = ParseHttpRequest(FPending);
  switch (parsed.status) {
    case HttpParseStatus::kIncomplete:
      Read();
      return;
    case HttpParseStatus::kMalformed:
      FPending.clear();
      Send(FormatHttpResponse(HttpErrorResponse(400), false, false), false);
      return;
    case HttpParseStatus::kComplete:
      FPending.erase(0, parsed.consumed);
      Answer(parsed.request);
      return;
  }
}

void HttpConnection::Answer(const HttpRequest& request) {
  const bool keepAlive = request.keepAlive && ++FAnswered < FLimits.maxRequestsPerConnection;
  const bool headOnly = request.method == "HEAD";
  FTable.Answering(FId);
  const HttpRespond respond = [self = shared_from_this(), headOnly,
                               keepAlive](HttpResponse response) {
    // Runs at once when the response comes from the loop's own thread.
    asio::dispatch(self->FSocket.get_executor(),
                   [self, headOnly, keepAlive, response = std::move(response)] {
                     if (self->FClosed) return;
                     self->Send(FormatHttpResponse(response, headOnly, keepAlive), keepAlive);
                   });
  };
  try {
    FHandler(request, respond);
  } catch (...) {
    // A failed answer ends this exchange only.
    respond(HttpErrorResponse(500));
  }
}

void HttpConnection::Send(std::string text, bool keepAlive) {
  FOutgoing = std::move(text);
  asio::async_write(
      FSocket, asio::buffer(FOutgoing),
      [self = shared_from_this(), keepAlive](const std::error_code& error, std::size_t) {
        if (self->FClosed) return;
        if (error) {
          self->Close();
          return;
        }
        self->MarkWaiting();
        if (keepAlive) {
          self->Process();
        } else {
          self->FDraining = true;
          std::error_code ignored;
          self->FSocket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
          self->Drain();
        }
      });
}

void HttpConnection::Drain() {
  FPending.clear();
  Read();
}

}  // namespace brindvel
