#include "service/Brindvel.h"

#include <cstdio>

#include "lib/LogEvent.h"
#include "lib/SettingsError.h"
#include "query/RequestTexts.h"

namespace brindvel {
namespace {

constexpr std::uint32_t kFirstTickMs = 1000;

// The system default language as four upper-case hexadecimal digits, such as 0409.
std::string LanguageCodeText(std::uint16_t languageId) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(languageId));
  return text;
}

}  // namespace

TBrindvel::TBrindvel(Platform& platform, std::uint16_t muninPort)
    : FPlatform(platform),
      CPUTimer1(FMessageLoop.Context(), kFirstTickMs, [this] { CPUTimer1Timer(); }),
      ServerSocket1(FMessageLoop.Context(),
                    [this](std::string request, RequestServer::ReplyFunction reply) {
                      reply(HandleRequest(request));
                    }),
      MuninSocket(
          "0.0.0.0", muninPort, [this](LineConnection& client) { MuninSocketConnect(client); },
          [this](LineConnection& client) { MuninSocketExecute(client); }) {
  const auto log = [this](const std::string& message, int severity) {
    LogEvent(message, severity);
  };
  ServerSocket1.Gate().SetEventLog(log);
  MuninSocket.Gate().SetEventLog(log);
  ServerSocket1.SetRequestCap(kMaxRequestBytes,
                              [this](const std::string& head) { return RequestTooLong(head); });
  FMessageLoop.SetFailureLog([this](const std::string& what) { LogFailure(what); });
}

std::string TBrindvel::RequestTooLong(const std::string& head) {
  LogFailure("Request longer than " + std::to_string(kMaxRequestBytes) +
             " bytes; its connection is closed");
  // The catch-all reply, which does not echo the password field.
  const std::size_t firstSeparator = head.find('&');
  return texts::kInternalError +
         (firstSeparator == std::string::npos ? std::string() : head.substr(firstSeparator + 1));
}

TBrindvel::~TBrindvel() {
  // Munin threads read fields declared after the server: end them before those go.
  MuninSocket.SetActive(false);
}

void TBrindvel::LogEvent(const std::string& message, int severity) {
  brindvel::LogEvent(FPlatform.eventSource, message, severity);
}

std::string TBrindvel::FileVersionText() const {
  // Only a start that failed before the version was read lacks it.
  const FileVersion version = FVersionInfo.value_or(FileVersion{});
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.release) + "." + std::to_string(version.build);
}

void TBrindvel::ServiceStart(bool& started) {
  // Failures up to the counter path choice reach the service host, which reports them.
  MuninSocket.SetActive(true);
  FQueryOpen = false;
  const std::string languageCode = LanguageCodeText(FPlatform.systemInfo.SystemDefaultLanguage());
  ChooseCounterPaths(languageCode);
  try {
    FCpuHistoryStorage = std::make_unique<TCircularBuffer>(kCpuHistorySlots);
    FCpuHistory.store(FCpuHistoryStorage.get());
    FVersionInfo = FPlatform.systemInfo.ExecutableFileVersion();
    ReadSettings();
    // The tick runs on the main thread; posting the enable publishes everything written above.
    FMessageLoop.Post([this] { CPUTimer1.SetEnabled(true); });
    started = true;
    LogEvent("Brindvel " + FileVersionText() + " has started. Language code : 0x" + languageCode +
                 ". DebugLevel: " + std::to_string(FDebugLevel),
             kSeverityInformation);
  } catch (const SettingsError& failure) {
    // Settings that cannot be used are named, so that they can be put right.
    started = false;
    LogEvent("Brindvel Error: Service " + FileVersionText() + " start failed: " + failure.what(),
             kSeverityError);
  } catch (...) {
    started = false;
    LogEvent("Brindvel Error: Service " + FileVersionText() + " start failed", kSeverityError);
  }
}

void TBrindvel::ServiceStop(bool& stopped) {
  MuninSocket.SetActive(false);
  stopped = true;
  LogEvent("Brindvel has stopped", kSeverityInformation);
}

void TBrindvel::RunMessageLoop() {
  FMessageLoop.Run();
}

void TBrindvel::QuitMessageLoop() {
  FMessageLoop.Quit();
}

}  // namespace brindvel
