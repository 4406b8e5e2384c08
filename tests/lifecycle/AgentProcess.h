#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/LinuxFileIo.h"

namespace brindvel::testing {

using std::chrono::milliseconds;

// The real agent binary run as a child process, with its standard output and standard error
// captured. Every wait is bounded; a child still running at the end is killed.
class AgentProcess {
 public:
  // The environment is this process's, without any BRINDVEL_ or locale variable, plus those given.
  // With standardError given, that descriptor is the child's standard error, which then is not
  // captured.
  AgentProcess(const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, int standardError = -1);
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  // The first standard-error line from index `from` on that contains the text, waiting for it.
  std::optional<std::size_t> WaitForLine(const std::string& text, milliseconds timeout,
                                         std::size_t from = 0);
  const std::vector<std::string>& ErrorLines() const { return FErrorLines; }
  const std::string& Output() const { return FOutput; }

  void Signal(int signalNumber);
  // The exit code once the process has ended and its output is read; empty on timeout.
  std::optional<int> WaitForExit(milliseconds timeout);

 private:
  // Takes what the pipes hold, waiting at most the timeout for something to arrive.
  void Pump(milliseconds timeout);

  pid_t FPid = -1;
  UniqueFd FOutputFd;
  UniqueFd FErrorFd;
  std::string FOutput;
  std::string FErrorText;
  std::vector<std::string> FErrorLines;
  std::optional<int> FExitCode;
};

// Connects to 127.0.0.1:port; true when the connection is accepted.
bool Accepts(int port);

// Sends one request and answers what comes back on the same connection; empty when the port
// refuses or nothing comes.
std::optional<std::string> Ask(int port, const std::string& request);

}  // namespace brindvel::testing
