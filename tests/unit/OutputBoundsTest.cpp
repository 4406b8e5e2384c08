#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/ConnectionWriter.h"
#include "net/OutputBudget.h"

namespace brindvel {
namespace {

// A stream whose client takes nothing until the test lets it: every write would block, and an
// asynchronous one waits for Take.
struct StalledStream {
  std::size_t write_some(asio::const_buffer, std::error_code& error) {
    error = asio::error::would_block;
    return 0;
  }
  template <typename Handler>
  void async_write_some(asio::const_buffer buffer, Handler handler) {
    offered.push_back(buffer.size());
    waiting = std::move(handler);
  }
  // The client takes what was last offered.
  void Take() {
    auto handler = std::move(waiting);
    handler(std::error_code(), offered.back());
  }
  std::vector<std::size_t> offered;
  std::function<void(const std::error_code&, std::size_t)> waiting;
};

std::string Lines(std::size_t count, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += std::string(length - 1, 'x') + '\n';
  return text;
}

// The bound counts the protocol's bytes, whichever way the writer cuts and starts its writes: a
// reply past it alone is taken, and nothing more while it waits.
template <WriteStart kStart>
void ExpectTheSameBound(WriteCut cut) {
  StalledStream stream;
  ConnectionWriter<StalledStream, kStart> writer(
      stream, [] {}, nullptr, {}, cut);
  const auto owner = std::make_shared<int>();
  const std::string reply = Lines(ConnectionWriter<StalledStream>::kMaxWaitingBytes * 3 / 2 / 64, 64);
  EXPECT_TRUE(writer.Write(reply, owner));
  EXPECT_FALSE(writer.Write("x\n", owner));
  EXPECT_EQ(stream.offered.front(), cut == WriteCut::kAtLineEnds ? 64u : reply.size());
}

TEST(ConnectionWriter, TheBoundIsTheSameOverEveryTransport) {
  ExpectTheSameBound<WriteStart::kAtOnce>(WriteCut::kNone);
  ExpectTheSameBound<WriteStart::kAsynchronous>(WriteCut::kNone);
  ExpectTheSameBound<WriteStart::kAsynchronous>(WriteCut::kAtLineEnds);
}

TEST(ConnectionWriter, ALineCutReplyGoesOutLineByLineAndWhole) {
  StalledStream stream;
  ConnectionWriter<StalledStream, WriteStart::kAsynchronous> writer(
      stream, [] {}, nullptr, {}, WriteCut::kAtLineEnds);
  bool drained = false;
  EXPECT_TRUE(writer.Write("ab\ncde\nf", std::make_shared<int>()));
  writer.WhenDrained([&](const std::error_code& error) { drained = !error; });
  while (!drained) stream.Take();
  EXPECT_EQ(stream.offered, (std::vector<std::size_t>{3, 4, 1}));
}

// Three connections that hold output: past the budget the one holding the most is closed and
// no longer counts; what is written or ends gives its part back.
TEST(OutputBudget, PastTheLimitTheShareHoldingTheMostIsClosed) {
  OutputBudget budget(100);
  std::vector<int> closed;
  OutputBudget::Share a(&budget, [&] { closed.push_back(1); });
  OutputBudget::Share b(&budget, [&] { closed.push_back(2); });
  {
    OutputBudget::Share c(&budget, [&] { closed.push_back(3); });
    a.Hold(30);
    b.Hold(50);
    c.Hold(20);
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(budget.HeldBytes(), 100u);
    a.Hold(1);
    EXPECT_EQ(closed, std::vector<int>{2});
    EXPECT_EQ(budget.HeldBytes(), 51u);
    // A closed share counts nothing more.
    b.Hold(1000);
    b.Release(50);
    EXPECT_EQ(budget.HeldBytes(), 51u);
  }
  EXPECT_EQ(budget.HeldBytes(), 31u);
  a.Release(31);
  EXPECT_EQ(budget.HeldBytes(), 0u);
  budget.SetMaxBytes(0);
  a.Hold(1000000);
  EXPECT_EQ(closed, std::vector<int>{2});
}

// The writer holds its waiting bytes against the budget and gives back what the client takes.
TEST(OutputBudget, AWriterHoldsWhatWaitsForItsClient) {
  OutputBudget budget(1000);
  StalledStream stream;
  bool closed = false;
  {
    ConnectionWriter<StalledStream> writer(
        stream, [] {}, &budget, [&] { closed = true; });
    EXPECT_TRUE(writer.Write(std::string(600, 'a'), std::make_shared<int>()));
    EXPECT_EQ(budget.HeldBytes(), 600u);
    stream.Take();
    EXPECT_EQ(budget.HeldBytes(), 0u);
    EXPECT_TRUE(writer.Write(std::string(1001, 'b'), std::make_shared<int>()));
    EXPECT_TRUE(closed);
  }
  EXPECT_EQ(budget.HeldBytes(), 0u);
}

}  // namespace
}  // namespace brindvel
