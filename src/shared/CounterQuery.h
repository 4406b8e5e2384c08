#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The one owner of a counter query: a query it opened is closed when it goes, however the read
// that used it ends, and before another query takes its place.
class CounterQuery {
 public:
  explicit CounterQuery(CounterLibrary& counters) : FCounters(counters) {}
  ~CounterQuery() { Close(); }
  CounterQuery(const CounterQuery&) = delete;
  CounterQuery& operator=(const CounterQuery&) = delete;

  // Opens a new query, after closing the one still open; the library's status. The handle is the
  // library's answer even when the open fails, as the counter calls that follow expect.
  PdhStatus Open();
  // Closes the query when it is open; success when none is.
  PdhStatus Close();

  bool IsOpen() const { return FOpen; }
  PdhQueryHandle Handle() const { return FQuery; }

 private:
  CounterLibrary& FCounters;
  PdhQueryHandle FQuery = 0;
  bool FOpen = false;
};

}  // namespace brindvel
