#pragma once

#include <asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lib/WorkerPool.h"
#include "net/DelayedJobs.h"
#include "net/RequestServer.h"
#include "query/RequestHandler.h"
#include "shared/Telemetry.h"

namespace brindvel {

// Where the work of the three ports runs. The main loop never blocks: it answers what is quick,
// and a pool of workers the rest, in a share per port so that a flood on one never starves the
// others. A job that waits out a rate interval lets its worker go meanwhile.
class RequestScheduler {
 public:
  static constexpr WorkerPool::Share kRequestShare = 0;
  static constexpr WorkerPool::Share kMuninShare = 1;
  static constexpr WorkerPool::Share kMetricsShare = 2;

  RequestScheduler(asio::io_context& loop, RequestHandler& requests, Telemetry& telemetry);
  ~RequestScheduler();
  RequestScheduler(const RequestScheduler&) = delete;
  RequestScheduler& operator=(const RequestScheduler&) = delete;

  // A numbered request read on the main thread: answered there when it is quick, by a worker
  // otherwise, and counted as its reply goes.
  void ServerSocket1ClientRead(std::string request, RequestServer::ReplyFunction reply);

  // Queues a job in the share; false when every worker is busy and the share's queue is full, or
  // the workers have stopped.
  bool Submit(WorkerPool::Share share, std::function<void()> job);
  // The next step of a job the share admitted already: queued whatever the bound; false only when
  // the workers have stopped.
  bool Continue(WorkerPool::Share share, std::function<void()> job);
  // From a job on the pool: runs the rest on the pool after the delay, holding no worker meanwhile.
  void ResumeAfter(WorkerPool::Share share, std::chrono::milliseconds delay,
                   std::function<void()> rest);

  // The number of workers the settings ask for: taken at once by running workers, and by those
  // StartWorkers starts.
  void UseWorkers(std::uint32_t wanted);
  void StartWorkers();
  // Requests being answered finish within a grace; those still waiting for a worker or their
  // rate interval are dropped without a reply. The number of workers left in a job past the grace
  // (a call to the system that does not return): they are never joined.
  std::size_t Stop();

 private:
  void AnswerOnWorker(const std::shared_ptr<const NumberedRequest>& request,
                      const RequestServer::ReplyFunction& reply);
  // Every reply is counted as it goes, wherever it was made.
  void SendCounted(std::int32_t number, std::string answer,
                   const RequestServer::ReplyFunction& send);
  void ResizeWorkers();

  RequestHandler& FRequests;
  Telemetry& FTelemetry;
  // Counter values (request 8, Munin fetch) waiting out their rate interval between two turns on a
  // worker.
  DelayedJobs FRateWaits;
  WorkerPool FWorkers;
  // Set on the control thread at a start, and on the main thread by a reload.
  std::uint32_t FWanted = 1;
  bool FRunning = false;
};

}  // namespace brindvel
