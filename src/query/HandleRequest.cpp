#include <algorithm>
#include <exception>
#include <stdexcept>

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "lib/IntegerField.h"
#include "protocol/RequestNumbers.h"
#include "protocol/RequestTexts.h"
#include "query/RequestHandler.h"
#include "shared/CounterStatusReport.h"

namespace brindvel {
namespace {

constexpr std::int32_t kSamplesPerMinute = 12;
constexpr std::int32_t kMinutesOfWholeHistory = 1440;

// The field a request reads; a request without it is malformed.
const std::string& Field(const TFieldList& fields, std::size_t index) {
  if (index >= fields.size()) {
    throw std::out_of_range("Field " + std::to_string(index) + " is missing from the request");
  }
  return fields[index];
}

// Byte-for-byte equality of the whole texts, taking as long wherever the first difference lies.
bool SameSecret(std::string_view given, const std::string& expected) {
  const std::size_t length = std::max(given.size(), expected.size());
  // Unequal lengths count as a difference from the start: a missing byte is read as 0 below, so a
  // text with an extra zero byte would otherwise match.
  unsigned difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    const auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

// Everything after the first "&": the catch-all reply echoes it, and never the password field.
std::string AfterPassword(const std::string& request) {
  // Without an "&" the whole text may be the password, so nothing is echoed. "pw&4&C" gives "4&C".
  const std::size_t firstSeparator = request.find('&');
  return firstSeparator == std::string::npos ? std::string() : request.substr(firstSeparator + 1);
}

}  // namespace

RequestHandler::RequestHandler(Platform& platform, TAgentState& state)
    : FPlatform(platform), FState(state) {}

void RequestHandler::LogFailure(const std::string& message, ClientEvent kind) {
  // The reply still tells the checker: a failing event log is no reason to fail it too.
  const EventWriter write = [this](const std::string& text, int severity) {
    TryLogEvent(FPlatform.eventSource, text, severity);
  };
  LogClientEvent(kind, write, message, kSeverityError);
}

PdhStatus RequestHandler::CheckPdh(const std::string& what, PdhStatus status) {
  return brindvel::CheckPdh(FPlatform.eventSource, FState.debugLevel.load(), what, status,
                            ClientEvent::kCounterCall);
}

NumberedRequest RequestHandler::Parse(std::string text) const {
  NumberedRequest request;
  // Without an "&" this is npos, and the whole text is then compared as the password.
  const std::size_t first = text.find('&');
  // The password is compared before anything else of the request is read.
  request.passwordMatches =
      SameSecret(std::string_view(text).substr(0, first), FState.password.Get());
  // The number is read even when the password is wrong. "pw&4&C" gives 4; "pw" alone leaves it
  // unset, which AnswerNumbered rejects.
  if (first != std::string::npos) {
    const std::string_view rest = std::string_view(text).substr(first + 1);
    request.number = IntegerFieldOr(rest.substr(0, rest.find('&')), 0);
  }
  if (request.passwordMatches) request.fields = SplitFields(text, '&');
  // Moved last, because the views and the field split above still read from text.
  request.text = std::move(text);
  return request;
}

bool RequestHandler::MayBlock(const NumberedRequest& request) {
  switch (request.number.value_or(0)) {
    case kDriveSpace:
    case kServiceState:
    case kProcessState:
    case kCounterValue:
    case kFileAge:
    case kInstances:
      return request.passwordMatches;
    default:
      return false;
  }
}

std::string RequestHandler::Overloaded(const NumberedRequest& request) {
  LogFailure("Brindvel Error: every worker is busy and the request queue is full",
             ClientEvent::kBusy);
  return texts::kInternalError + AfterPassword(request.text);
}

std::string RequestHandler::TooLong(const std::string& head) {
  LogFailure("Request longer than " + std::to_string(kMaxRequestBytes) +
                 " bytes; its connection is closed",
             ClientEvent::kOversizeRequest);
  return texts::kInternalError + AfterPassword(head);
}

// 5 minutes ask for 60 samples. From 1440 minutes on the count is kCpuHistorySlots, so the product
// never exceeds 1439 * 12 = 17268.
std::int32_t RequestHandler::AverageCpuLoad(std::int32_t minutes) const {
  // No minutes count no samples; a product with a large negative number of minutes would
  // overflow and could come out as a positive count.
  const std::int32_t count = minutes >= kMinutesOfWholeHistory ? kCpuHistorySlots
                             : minutes <= 0                    ? 0
                                                               : minutes * kSamplesPerMinute;
  const std::int32_t mean = FState.cpuHistory.Average(count);
  return mean < 0 ? 0 : mean;
}

std::string RequestHandler::HandleRequest(const NumberedRequest& request) {
  RequestStep step = StartRequest(request);
  if (!step.pending) return std::move(step.reply);
  // QueryCounterValue has collected once and ReadCounterValue collects again; a rate needs the
  // time between the two. The calling thread is held for that long.
  FPlatform.clock.Sleep(kCounterRateIntervalMs);
  return FinishRequest(request, *step.pending);
}

RequestStep RequestHandler::StartRequest(const NumberedRequest& request) {
  try {
    // Tested before the number, so a request with a wrong password and no number gets this reply
    // and logs no failure.
    if (!request.passwordMatches) return std::string(texts::kWrongPassword);
    return AnswerNumbered(request);
  } catch (...) {
    return CatchAllReply(request.text);
  }
}

std::string RequestHandler::FinishRequest(const NumberedRequest& request,
                                          PendingCounterValue& value) {
  try {
    return ReadCounterValue(value);
  } catch (...) {
    // ReadCounterValue closes the query on its way to a reply; an exception can leave it open.
    value.query.Close();
    return CatchAllReply(request.text);
  }
}

std::string RequestHandler::CatchAllReply(const std::string& request) {
  try {
    throw;
  } catch (const std::exception& failure) {
    LogFailure(CutClientText(failure.what()), ClientEvent::kFailedRequest);
  } catch (...) {
    LogFailure("Unknown failure while handling a request", ClientEvent::kFailedRequest);
  }
  return texts::kInternalError + AfterPassword(request);
}

RequestStep RequestHandler::AnswerNumbered(const NumberedRequest& request) {
  // A request without its number is malformed.
  if (!request.number) throw std::out_of_range("Field 1 is missing from the request");
  const TFieldList& fields = request.fields;
  switch (*request.number) {
    case kAgentVersion:
      return FState.version.Get();
    case kCpuLoad: {
      return std::to_string(AverageCpuLoad(IntegerFieldOr(Field(fields, 2), 60)));
    }
    case kUptime:
      return std::to_string(FState.uptime.load());
    case kDriveSpace:
      return QueryDriveSpace(Field(fields, 2));
    case kServiceState:
      return CheckServices(fields);
    case kProcessState:
      return CheckProcesses(fields);
    case kMemoryCommit:
      return std::to_string(FState.commitLimit.load()) + "&" +
             std::to_string(FState.committedBytes.load());
    case kCounterValue:
      return QueryCounterValue(Field(fields, 2));
    case kFileAge:
      return QueryFileAge(Field(fields, 2));
    case kInstances:
      return ListInstances(Field(fields, 2));
    default:
      return std::string(texts::kUnknownRequest);
  }
}

}  // namespace brindvel
