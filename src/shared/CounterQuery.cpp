/*
 * Pairs each successful open with one close, using FOpen to remember whether a close is due.
 */
#include "shared/CounterQuery.h"

namespace brindvel {

PdhStatus CounterQuery::Open() {
  Close();
  const PdhStatus status = FCounters.OpenQuery(FQuery);
  FOpen = status == pdh::kSuccess;
  return status;
}

PdhStatus CounterQuery::Close() {
  if (!FOpen) return pdh::kSuccess;
  // Cleared before the call, so a close that fails is not repeated by the destructor.
  FOpen = false;
  return FCounters.CloseQuery(FQuery);
}

}  // namespace brindvel
