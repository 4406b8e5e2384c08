#include "service/LocalTester.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "eventlog/LogEvent.h"
#include "lib/SettingNames.h"
#include "service/Brindvel.h"
#include "shared/Telemetry.h"

namespace brindvel {
namespace {

// The first tick comes a second after the start; an answer can wait for the system (a counter's
// rate interval, a slow drive) a while longer.
constexpr std::chrono::seconds kServingWait{10};
constexpr std::chrono::seconds kAnswerWait{60};

struct Answer {
  std::string text;
  bool error = false;
};

// Takes a Munin reply, and the pieces after it when it comes in pieces, into one answer.
LineServer::ReplyFunction Collect(const std::shared_ptr<std::promise<Answer>>& answer,
                                  const std::shared_ptr<std::string>& text) {
  return [answer, text](LineServer::Reply reply) {
    *text += reply.text;
    if (reply.more && !reply.close) return reply.more(Collect(answer, text));
    answer->set_value({*text, IsMuninErrorReply(*text)});
  };
}

// Asks on the main loop, as the port's connection would, and waits for the answer.
std::future<Answer> Ask(TBrindvel& service, CommandLine::Port port, const std::string& question) {
  auto answer = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = answer->get_future();
  service.WhenServing([&service, port, question, answer] {
    if (port == CommandLine::Port::kNumbered) {
      return service.ServerSocket1ClientRead(question, [answer](std::string reply) {
        const bool error = IsNumberedErrorReply(reply);
        answer->set_value({std::move(reply), error});
      });
    }
    service.MuninSocketExecute(question, Collect(answer, std::make_shared<std::string>()));
  });
  return future;
}

}  // namespace

int AskLocally(Platform& platform, CommandLine::Port port, const std::string& question,
               std::ostream& out) {
  TBrindvel service(platform, kMuninPort, Listeners::kClosed);
  bool started = false;
  service.ServiceStart(started);
  // The start has written its event naming why.
  if (!started) return kExitSettingsFail;
  std::thread loop([&service] { service.RunMessageLoop(); });
  std::future<Answer> answer = Ask(service, port, question);
  const bool answered = answer.wait_for(kServingWait + kAnswerWait) == std::future_status::ready;
  bool stopped = true;
  service.ServiceStop(stopped);
  service.QuitMessageLoop();
  loop.join();
  if (!answered) {
    TryLogEvent(platform.eventSource,
                "Brindvel Error: no answer within " +
                    std::to_string((kServingWait + kAnswerWait).count()) + " seconds",
                kSeverityError);
    return kExitSettingsFail;
  }
  const Answer given = answer.get();
  out << given.text << std::flush;
  return given.error ? kExitSettingsFail : 0;
}

}  // namespace brindvel
