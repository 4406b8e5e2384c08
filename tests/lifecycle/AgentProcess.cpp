#include "AgentProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace brindvel::testing {
namespace {

// Matches the start of the entry, so "LC_ALL=C" and "BRINDVEL_REGISTRY=x" are dropped, while the
// "=" in "LANG=" keeps a variable named LANGX.
bool Dropped(const std::string& entry) {
  for (const char* prefix : {"BRINDVEL_", "LANG=", "LANGUAGE=", "LC_"}) {
    if (entry.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Reads what is there; false at the end of the stream.
bool Drain(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
  return got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR));
}

UniqueFd Connect(int port) {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return UniqueFd();
  }
  return fd;
}

}  // namespace

AgentProcess::AgentProcess(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           int standardError) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!Dropped(*entry)) variables.emplace_back(*entry);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<std::string> argv{BRINDVEL_EXECUTABLE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers, environmentPointers;
  for (std::string& argument : argv) argvPointers.push_back(argument.data());
  argvPointers.push_back(nullptr);
  for (std::string& variable : variables) environmentPointers.push_back(variable.data());
  environmentPointers.push_back(nullptr);

  int output[2] = {-1, -1};
  int error[2] = {-1, -1};
  const bool piped = pipe2(output, O_CLOEXEC) == 0 && pipe2(error, O_CLOEXEC) == 0;
  // The write ends are the child's only: they close here once it has them.
  const UniqueFd outputWrite(output[1]);
  const UniqueFd errorWrite(error[1]);
  FOutputFd = UniqueFd(output[0]);
  FErrorFd = UniqueFd(error[0]);
  if (!piped) return;
  FPid = fork();
  if (FPid == 0) {
    dup2(outputWrite.Get(), STDOUT_FILENO);
    dup2(standardError >= 0 ? standardError : errorWrite.Get(), STDERR_FILENO);
    execve(argvPointers[0], argvPointers.data(), environmentPointers.data());
    _exit(127);
  }
  fcntl(FOutputFd.Get(), F_SETFL, O_NONBLOCK);
  fcntl(FErrorFd.Get(), F_SETFL, O_NONBLOCK);
}

AgentProcess::~AgentProcess() {
  if (FPid > 0 && !FExitCode) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
}

void AgentProcess::Pump(milliseconds timeout) {
  pollfd waits[2] = {{FOutputFd.Get(), POLLIN, 0}, {FErrorFd.Get(), POLLIN, 0}};
  if (poll(waits, 2, static_cast<int>(timeout.count())) <= 0) return;
  if (waits[0].revents != 0 && !Drain(FOutputFd.Get(), FOutput)) FOutputFd.Close();
  if (waits[1].revents != 0 && !Drain(FErrorFd.Get(), FErrorText)) FErrorFd.Close();
  // A line counts only once its line end has come; the rest waits in FErrorText for the next read.
  for (std::size_t end; (end = FErrorText.find('\n')) != std::string::npos;) {
    FErrorLines.push_back(FErrorText.substr(0, end));
    FErrorText.erase(0, end + 1);
  }
}

std::optional<std::size_t> AgentProcess::WaitForLine(const std::string& text, milliseconds timeout,
                                                     std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (std::size_t i = from; i < FErrorLines.size(); ++i) {
      if (FErrorLines[i].find(text) != std::string::npos) return i;
    }
    // The lines are searched before the clock is checked, so a timeout of 0 still finds a line
    // already collected, without reading more.
    if (std::chrono::steady_clock::now() >= deadline || !FErrorFd) return std::nullopt;
    Pump(milliseconds(50));
  }
}

void AgentProcess::Signal(int signalNumber) {
  if (FPid > 0 && !FExitCode) kill(FPid, signalNumber);
}

std::optional<int> AgentProcess::WaitForExit(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!FExitCode && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      // An end by signal is reported as a shell does it: SIGKILL, number 9, becomes 137.
      FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // Reading while waiting matters: a child that fills a pipe nobody empties would block in its
    // write and not end.
    Pump(milliseconds(50));
  }
  // What the process wrote before it ended is still in the pipes.
  while (FExitCode && (FOutputFd || FErrorFd) &&
         std::chrono::steady_clock::now() < deadline + milliseconds(1000)) {
    Pump(milliseconds(50));
  }
  return FExitCode;
}

bool Accepts(int port) {
  return static_cast<bool>(Connect(port));
}

std::optional<std::string> Ask(int port, const std::string& request) {
  const UniqueFd fd = Connect(port);
  if (!fd) return std::nullopt;
  std::optional<std::string> reply;
  // MSG_NOSIGNAL makes a connection closed by the agent a failed send, where SIGPIPE would end the
  // test program.
  if (send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    // The reply has no line end: take what arrives until the line goes quiet.
    for (int wait = 3000;; wait = 200) {
      pollfd readable{fd.Get(), POLLIN, 0};
      if (poll(&readable, 1, wait) <= 0) break;
      char buffer[4096];
      const ssize_t got = recv(fd.Get(), buffer, sizeof buffer, 0);
      if (got <= 0) break;
      reply = reply.value_or("") + std::string(buffer, static_cast<std::size_t>(got));
    }
  }
  return reply;
}

}  // namespace brindvel::testing
