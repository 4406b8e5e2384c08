#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "eventlog/ClientEvents.h"
#include "lib/SplitFields.h"
#include "platform/Platform.h"
#include "query/NumberedRequest.h"
#include "query/PendingCounterValue.h"
#include "shared/AgentState.h"

namespace brindvel {

// A longer request is not handled: it gets the catch-all reply and its connection is closed.
inline constexpr std::size_t kMaxRequestBytes = 65536;

// Rate counters such as processor time get their interval from the two collects around it.
inline constexpr std::uint32_t kCounterRateIntervalMs = 1000;

// How a request goes on: its reply, or a counter value to finish after the rate interval.
struct RequestStep {
  RequestStep(std::string text) : reply(std::move(text)) {}
  RequestStep(std::unique_ptr<PendingCounterValue> value) : pending(std::move(value)) {}

  std::string reply;
  std::unique_ptr<PendingCounterValue> pending;
};

// The numbered-request protocol: takes one request text, "password&number&arguments", and returns
// its reply text. Keeps nothing between requests, so any thread may call it at any time.
class RequestHandler {
 public:
  RequestHandler(Platform& platform, TAgentState& state);

  // Reads the request once: its password, its number and its fields.
  NumberedRequest Parse(std::string text) const;
  // The whole request at once, waiting the rate interval of a counter value on the clock.
  std::string HandleRequest(const NumberedRequest& request);
  std::string HandleRequest(const std::string& request) { return HandleRequest(Parse(request)); }
  // The mean CPU load in whole percent over the newest minutes of the history, 0 without samples:
  // what request 2 answers.
  std::int32_t AverageCpuLoad(std::int32_t minutes) const;
  // The same in two steps, so that nothing is held during the rate interval: the reply, or a
  // counter value whose query is open and collected once, for FinishRequest after the interval.
  RequestStep StartRequest(const NumberedRequest& request);
  std::string FinishRequest(const NumberedRequest& request, PendingCounterValue& value);
  // True for a request with the right password whose answer can take long (counters with their
  // wait, file search, service manager, a slow drive); the others answer at once.
  static bool MayBlock(const NumberedRequest& request);
  // The catch-all reply, with an error event, for a request refused because every worker is busy
  // and the queue is full.
  std::string Overloaded(const NumberedRequest& request);
  // The catch-all reply, with an error event, for a request longer than kMaxRequestBytes, given
  // its first kMaxRequestBytes bytes.
  std::string TooLong(const std::string& head);

  std::string CheckServices(const TFieldList& fields);
  std::string CheckProcesses(const TFieldList& fields);
  std::string QueryDriveSpace(const std::string& driveField);
  std::string QueryFileAge(const std::string& path);
  // The first step of request 8: opens the query, adds the counter and collects once; a counter
  // that cannot be added is answered at once.
  RequestStep QueryCounterValue(const std::string& counterPath);
  std::string ListInstances(const std::string& objectName);

 private:
  RequestStep AnswerNumbered(const NumberedRequest& request);
  // The second step of request 8: collects again, reads the value and closes the query.
  std::string ReadCounterValue(PendingCounterValue& value);
  // The reply once the value's query is closed; a close that fails is only warned.
  std::string Closed(PendingCounterValue& value, std::string reply);
  // The catch-all reply, with an event for the failure being handled (call it from a catch).
  std::string CatchAllReply(const std::string& request);
  PdhStatus CheckPdh(const std::string& what, PdhStatus status);
  // An error event for a failure that is answered, held to the rate of its kind (a request causes
  // every one); a failing event log is ignored.
  void LogFailure(const std::string& message, ClientEvent kind);

  Platform& FPlatform;
  TAgentState& FState;
};

}  // namespace brindvel
