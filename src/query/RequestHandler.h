#pragma once

#include <string>
#include <string_view>

#include "lib/SplitFields.h"
#include "platform/Platform.h"
#include "service/AgentState.h"

namespace brindvel {

// The numbered-request protocol: takes one request text, "password&number&arguments", and returns
// its reply text. Keeps nothing between requests, so any thread may call it at any time.
class RequestHandler {
 public:
  RequestHandler(Platform& platform, TAgentState& state);

  std::string HandleRequest(const std::string& request);
  // True for a request with the right password whose answer can take long (counters with their
  // wait, file search, service manager, a slow drive); the others answer at once.
  bool MayBlock(const std::string& request) const;
  // The catch-all reply, with an error event, for a request refused because every worker is busy
  // and the queue is full.
  std::string Overloaded(const std::string& request);

  std::string CheckServices(const TFieldList& fields);
  std::string CheckProcesses(const TFieldList& fields);
  std::string QueryDriveSpace(const std::string& driveField);
  std::string QueryFileAge(const std::string& path);
  std::string QueryCounterValue(const std::string& counterPath);
  std::string ListInstances(const std::string& objectName);

 private:
  // The first field, up to the first "&", compared before anything else of the request is read.
  bool PasswordMatches(const std::string& request) const;
  std::string AnswerNumbered(const TFieldList& fields);
  PdhStatus CheckPdh(const std::string& what, PdhStatus status);
  // An error event for a failure that is answered; a failing event log is ignored.
  void LogFailure(const std::string& message);

  Platform& FPlatform;
  TAgentState& FState;
};

}  // namespace brindvel
