#include <string>
#include <vector>

#include "lib/AsciiCase.h"
#include "protocol/RequestTexts.h"
#include "protocol/StateItems.h"
#include "query/RequestHandler.h"
#include "query/SystemProbes.h"

namespace brindvel {
namespace {

constexpr std::size_t kFirstName = 3;  // password, number, switch, then the names

// Field 2 in any case: running items are listed too.
bool ShowAll(const TFieldList& fields) {
  return AsciiUpper(fields[2]) == texts::kShowAll;
}

// No item: the fixed text; otherwise the items without the "-" of the last one.
std::string Finished(std::string text, const char* allRunning) {
  if (text.empty()) return allRunning;
  // Only the "-" goes, the spaces stay: one stopped service "a" gives " a: Stopped ".
  text.pop_back();
  return text;
}

std::string Reply(int status, const std::string& text) {
  return std::to_string(status) + "&" + text;
}

}  // namespace

std::string RequestHandler::CheckServices(const TFieldList& fields) {
  if (fields.size() <= kFirstName) return Reply(0, "");
  ServiceManager& manager = FPlatform.services;

  if (fields[kFirstName] == texts::kEveryService) {
    std::vector<std::string> names;
    manager.ListServices(scm::kServiceWin32, scm::kServiceStateAll, names);
    std::string list;
    for (const std::string& name : names) list += name + ",";
    return Reply(1, list);
  }

  const bool showAll = ShowAll(fields);
  const ServiceStatesOf states(manager,
                               std::vector<std::string>(fields.begin() + kFirstName, fields.end()));
  int status = 0;
  std::string text;
  for (std::size_t i = kFirstName; i < fields.size(); ++i) {
    const std::string& name = fields[i];
    if (states.Running(name)) {
      if (showAll) AppendStateItem(text, name, texts::kServiceStarted);
    } else if (states.Stopped(name)) {
      AppendStateItem(text, name, texts::kServiceStopped);
      status = 2;
    } else {
      AppendStateItem(text, name, texts::kServiceUnknown);
      if (status == 0) status = 1;
    }
  }
  return Reply(status, Finished(text, texts::kAllServicesRunning));
}

std::string RequestHandler::CheckProcesses(const TFieldList& fields) {
  if (fields.size() <= kFirstName) return Reply(-1, texts::kNoProcessToCheck);

  const bool showAll = ShowAll(fields);
  const RunningProcesses running(FPlatform.processes);
  int status = 0;
  std::string text;
  for (std::size_t i = kFirstName; i < fields.size(); ++i) {
    const std::string& name = fields[i];
    if (!running.Runs(name)) {
      AppendStateItem(text, name, texts::kProcessNotRunning);
      status = 2;
    } else if (showAll) {
      AppendStateItem(text, name, texts::kProcessRunning);
    }
  }
  return Reply(status, Finished(text, texts::kAllProcessesRunning));
}

}  // namespace brindvel
