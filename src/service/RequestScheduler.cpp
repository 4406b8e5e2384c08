#include "service/RequestScheduler.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace brindvel {
namespace {

// More threads than this only cost memory: the requests they run wait on the system, not the CPU.
constexpr std::uint32_t kMostWorkers = 256;
// Requests waiting for a worker, per worker.
constexpr std::size_t kQueuedPerWorker = 16;
// What a stop gives the requests being answered: more than a probe's deadline, so that a request
// that waits for a drive that does not answer still finishes, and well within the 5 s the stop may
// take.
constexpr std::chrono::milliseconds kStopGrace{2500};

}  // namespace

RequestScheduler::RequestScheduler(asio::io_context& loop, RequestHandler& requests,
                                   Telemetry& telemetry)
    : FRequests(requests), FTelemetry(telemetry), FRateWaits(loop) {}

RequestScheduler::~RequestScheduler() {
  FRunning = false;
  FWorkers.Stop();
  FRateWaits.CancelAll();
}

void RequestScheduler::ServerSocket1ClientRead(std::string text,
                                               RequestServer::ReplyFunction send) {
  NumberedRequest parsed = FRequests.Parse(std::move(text));
  const std::int32_t number = parsed.number.value_or(0);
  if (!RequestHandler::MayBlock(parsed)) {
    return SendCounted(number, FRequests.HandleRequest(parsed), send);
  }
  RequestServer::ReplyFunction reply = [this, number, send](std::string answer) {
    SendCounted(number, std::move(answer), send);
  };
  auto request = std::make_shared<const NumberedRequest>(std::move(parsed));
  switch (
      FWorkers.Submit([this, request, reply] { AnswerOnWorker(request, reply); }, kRequestShare)) {
    case WorkerPool::Admission::kQueued:
      return;
    case WorkerPool::Admission::kFull:
      return reply(FRequests.Overloaded(*request));
    case WorkerPool::Admission::kStopped:
      // After the stop the request is answered here as it comes.
      return reply(FRequests.HandleRequest(*request));
  }
}

void RequestScheduler::SendCounted(std::int32_t number, std::string answer,
                                   const RequestServer::ReplyFunction& send) {
  FTelemetry.CountNumberedRequest(number, answer);
  send(std::move(answer));
}

void RequestScheduler::AnswerOnWorker(const std::shared_ptr<const NumberedRequest>& request,
                                      const RequestServer::ReplyFunction& reply) {
  RequestStep step = FRequests.StartRequest(*request);
  if (!step.pending) return reply(std::move(step.reply));
  std::shared_ptr<PendingCounterValue> value = std::move(step.pending);
  ResumeAfter(kRequestShare, std::chrono::milliseconds(kCounterRateIntervalMs),
              [this, request, reply, value] { reply(FRequests.FinishRequest(*request, *value)); });
}

bool RequestScheduler::Submit(WorkerPool::Share share, std::function<void()> job) {
  return FWorkers.Submit(std::move(job), share) == WorkerPool::Admission::kQueued;
}

bool RequestScheduler::Continue(WorkerPool::Share share, std::function<void()> job) {
  return FWorkers.Continue(std::move(job), share) == WorkerPool::Admission::kQueued;
}

void RequestScheduler::ResumeAfter(WorkerPool::Share share, std::chrono::milliseconds delay,
                                   std::function<void()> rest) {
  // The job lets its worker go during the wait: a timer of the message loop hands the rest back to
  // the pool, or runs it there once the pool has stopped.
  FWorkers.Park(share);
  FRateWaits.Add(delay, [this, share, rest = std::move(rest)] {
    if (FWorkers.Resume(rest, share) == WorkerPool::Admission::kStopped) rest();
  });
}

void RequestScheduler::UseWorkers(std::uint32_t wanted) {
  // At least one: the main loop never runs a request that can block.
  wanted = std::clamp(wanted, 1u, kMostWorkers);
  if (wanted == FWanted) return;
  FWanted = wanted;
  // The requests queued from now on have the new number.
  if (FRunning) ResizeWorkers();
}

void RequestScheduler::StartWorkers() {
  FRunning = true;
  ResizeWorkers();
}

void RequestScheduler::ResizeWorkers() {
  FWorkers.Resize(FWanted, FWanted * kQueuedPerWorker);
}

std::size_t RequestScheduler::Stop() {
  FRunning = false;
  const std::size_t leftRunning = FWorkers.StopWithin(kStopGrace);
  FRateWaits.CancelAll();
  return leftRunning;
}

}  // namespace brindvel
