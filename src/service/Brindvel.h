#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/CircularBuffer.h"
#include "lib/PublishedText.h"
#include "lib/SplitFields.h"
#include "net/LineServer.h"
#include "net/MessageLoop.h"
#include "net/PeriodicTimer.h"
#include "net/RequestServer.h"
#include "platform/Platform.h"

namespace brindvel {

inline constexpr std::uint16_t kMuninPort = 4949;
inline constexpr std::int32_t kCpuHistorySlots = 17280;  // 24 hours of 5-second samples
// A longer request is not handled: it gets the catch-all reply and its connection is closed.
inline constexpr std::size_t kMaxRequestBytes = 65536;

// The service module: the agent's one object of state. It owns the sampling timer, the request
// socket and the Munin server, and holds the settings, the standing counter paths, the CPU history
// and the sampled values. Its methods are defined by role: service/ (life, settings, sampler),
// query/ (numbered requests) and munin/ (Munin commands).
class TBrindvel final : public ServiceModule {
 public:
  // muninPort is 4949 in the product; tests pass 0 to let the system choose.
  explicit TBrindvel(Platform& platform, std::uint16_t muninPort = kMuninPort);
  ~TBrindvel() override;

  // ServiceModule
  const char* ServiceName() const override { return "Brindvel"; }
  void ServiceStart(bool& started) override;
  void ServiceStop(bool& stopped) override;
  void ServiceAfterInstall() override;
  void ServiceAfterUninstall() override;
  void RunMessageLoop() override;
  void QuitMessageLoop() override;

  // Sampler (main thread).
  void CPUTimer1Timer();
  void CollectData();
  void OpenStandardQuery();
  PdhStatus CheckPdh(const std::string& what, PdhStatus status);

  // Numbered requests (main thread).
  std::string HandleRequest(const std::string& request);
  std::string CheckServices(const TFieldList& fields);
  std::string CheckProcesses(const TFieldList& fields);
  std::string QueryDriveSpace(const std::string& driveField);
  std::string QueryFileAge(const std::string& path);
  std::string QueryCounterValue(const std::string& counterPath);
  std::string ListInstances(const std::string& objectName);
  // The reply to a request longer than kMaxRequestBytes, given its first kMaxRequestBytes bytes.
  std::string RequestTooLong(const std::string& head);

  // Munin connections (one thread each).
  void MuninSocketConnect(LineConnection& connection);
  void MuninSocketExecute(LineConnection& connection);
  std::string HandleMuninCommand(const std::string& line);

  // Observed by tests and the benchmarks.
  std::uint16_t RequestPort() const { return ServerSocket1.LocalPort(); }
  std::uint16_t MuninPort() const { return MuninSocket.LocalPort(); }
  std::uint32_t TimerInterval() const { return CPUTimer1.Interval(); }
  bool TimerEnabled() const { return CPUTimer1.Enabled(); }
  bool RequestPortOpen() const { return ServerSocket1.Active(); }

 private:
  void ChooseCounterPaths(const std::string& languageCode);
  void ReadSettings();
  void SetConnectionLimits(const ConnectionLimits& limits);
  std::string FileVersionText() const;
  void LogEvent(const std::string& message, int severity);
  // An error event for a failure that is answered; a failing event log is ignored.
  void LogFailure(const std::string& message);

  Platform& FPlatform;

  // Components, in the order they come up.
  MessageLoop FMessageLoop;
  PeriodicTimer CPUTimer1;
  RequestServer ServerSocket1;
  LineServer MuninSocket;

  // Written by ServiceStart on the control thread before the timer is enabled; the post that
  // enables it publishes them to the main thread.
  std::optional<FileVersion> FVersionInfo;
  std::int32_t FDebugLevel = 0;
  std::string FCpuCounterPath;
  std::string FUptimeCounterPath;
  std::string FCommitLimitCounterPath;
  std::string FCommittedBytesCounterPath;
  std::string FPassword;

  // Read by Munin threads too, which may run before ServiceStart has set them.
  std::unique_ptr<TCircularBuffer> FCpuHistoryStorage;
  std::atomic<TCircularBuffer*> FCpuHistory{nullptr};
  PublishedText FBasePath;

  // Main thread only.
  bool FCpuErrorLogged = false;
  bool FQueryOpen = false;
  PdhQueryHandle FQuery = 0;
  PdhCounterHandle FCpuCounter = 0;
  PdhCounterHandle FUptimeCounter = 0;
  PdhCounterHandle FCommitLimitCounter = 0;
  PdhCounterHandle FCommittedBytesCounter = 0;
  PdhCounterValue FCounterValue;
  std::int64_t FUptime = 0;
  std::int64_t FCommitLimit = 0;
  std::int64_t FCommittedBytes = 0;
};

}  // namespace brindvel
