#pragma once

#include <algorithm>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "net/OutputBudget.h"

namespace brindvel {

// The output of one connection, written whole and in order on the stream's thread. What the
// stream does not take at once is written when it can take more. The bytes waiting, counted in
// bytes of the protocol whatever the transport adds, are bounded for the connection and held
// against the agent's output budget, which may close the connection when it holds the most. The
// stream is a socket set to non-blocking, or any stream with write_some and async_write_some that
// says would_block when it is full.
//
// How a reply is written: at once as far as the stream takes it, or only through asynchronous
// writes. A TLS stream needs the latter: a synchronous write that finds the socket full leaves
// its engine holding a record half sent; an asynchronous one writes at most one record a call.
enum class WriteStart { kAtOnce, kAsynchronous };
// Whether each line of a reply is written on its own (over TLS, one record or as few as a long
// line needs, as Munin's master reads them), or as much of it as the stream takes.
enum class WriteCut { kNone, kAtLineEnds };

template <typename Stream, WriteStart kStart = WriteStart::kAtOnce>
class ConnectionWriter {
 public:
  // The bytes a client may leave unread before its connection is closed.
  static constexpr std::size_t kMaxWaitingBytes = 1024 * 1024;
  // Told when everything queued so far has been written, or why writing failed.
  using Drained = std::function<void(const std::error_code&)>;

  // waitingForClient is called whenever the output waits for the client to take it, and again at
  // each piece of progress: the connection is idle meanwhile. closeForBudget is the budget's
  // (see OutputBudget::Share); no budget, no total bound.
  ConnectionWriter(Stream& stream, std::function<void()> waitingForClient,
                   OutputBudget* budget = nullptr, std::function<void()> closeForBudget = {},
                   WriteCut cut = WriteCut::kNone)
      : FStream(stream),
        FWaitingForClient(std::move(waitingForClient)),
        FShare(budget, std::move(closeForBudget)),
        FCut(cut) {}

  // Queues the reply and writes what the stream takes now; owner is kept alive until the rest is
  // written. False, with nothing queued, when bytes wait already and the reply would take them
  // past the bound (a reply alone may be longer: its size is the agent's, not the client's).
  bool Write(std::string reply, const std::shared_ptr<void>& owner) {
    if (FWaitingBytes != 0 && FWaitingBytes + reply.size() > kMaxWaitingBytes) return false;
    if (reply.empty() || FFailure) return true;
    FWaitingBytes += reply.size();
    FShare.Hold(reply.size());
    FReplies.push_back(std::move(reply));
    if (!FWriting) WriteNow(owner);
    return true;
  }

  // The bytes of the protocol queued and not yet taken by the stream.
  std::size_t WaitingBytes() const { return FWaitingBytes; }

  // Where the connection's output counts against the budget: a reply made on another thread
  // counts from then on, while it waits for the stream's thread (from any thread).
  OutputBudget::Share& Budget() { return FShare; }

  // Calls drained once every reply queued so far is written (at once when none waits), or when
  // writing fails. One call waits at a time: a later one replaces it. Kept only when it must wait.
  template <typename Callback>
  void WhenDrained(Callback&& drained) {
    if (FFailure || FReplies.empty()) return drained(FFailure);
    FDrained = std::forward<Callback>(drained);
  }

 private:
  void WriteNow(const std::shared_ptr<void>& owner) {
    if constexpr (kStart == WriteStart::kAsynchronous) {
      if (!FReplies.empty()) return WaitForRoom(owner);
    }
    while (!FReplies.empty()) {
      std::error_code error;
      const std::size_t written = FStream.write_some(Rest(), error);
      if (error == asio::error::would_block || error == asio::error::try_again) {
        return WaitForRoom(owner);
      }
      if (error) return Fail(error);
      Advance(written);
    }
    Finish({});
  }

  // The stream is full: write the rest as the client takes it.
  void WaitForRoom(const std::shared_ptr<void>& owner) {
    FWriting = true;
    FWaitingForClient();
    FStream.async_write_some(Rest(), [this, owner](const std::error_code& error, std::size_t n) {
      FWriting = false;
      if (error) return Fail(error);
      Advance(n);
      FWaitingForClient();
      WriteNow(owner);
    });
  }

  // The rest of the first reply, or of its current line.
  asio::const_buffer Rest() const {
    const std::string& front = FReplies.front();
    std::size_t end = front.size();
    if (FCut == WriteCut::kAtLineEnds) {
      end = std::min(front.find('\n', FWrittenOfFront), front.size() - 1) + 1;
    }
    return asio::buffer(front.data() + FWrittenOfFront, end - FWrittenOfFront);
  }

  void Advance(std::size_t written) {
    FWrittenOfFront += written;
    FWaitingBytes -= written;
    FShare.Release(written);
    if (FWrittenOfFront < FReplies.front().size()) return;
    FReplies.pop_front();
    FWrittenOfFront = 0;
  }

  void Fail(const std::error_code& error) {
    FFailure = error;
    FReplies.clear();
    FShare.Release(FWaitingBytes);
    FWaitingBytes = 0;
    Finish(error);
  }

  void Finish(const std::error_code& error) {
    if (!FDrained) return;
    // Taken first: the call may queue more and wait again.
    Drained drained = std::move(FDrained);
    FDrained = nullptr;
    drained(error);
  }

  Stream& FStream;
  const std::function<void()> FWaitingForClient;
  OutputBudget::Share FShare;
  const WriteCut FCut;
  std::deque<std::string> FReplies;
  std::size_t FWrittenOfFront = 0;
  std::size_t FWaitingBytes = 0;
  std::error_code FFailure;
  bool FWriting = false;
  Drained FDrained;
};

}  // namespace brindvel
