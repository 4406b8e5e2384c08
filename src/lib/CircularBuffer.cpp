#include "lib/CircularBuffer.h"

#include <stdexcept>

namespace brindvel {

TCircularBuffer::TCircularBuffer(std::int32_t capacity) : FCapacity(capacity) {
  if (capacity < 1) throw std::invalid_argument("TCircularBuffer needs at least one slot");
  FItems.assign(static_cast<std::size_t>(capacity), -1);
}

void TCircularBuffer::Add(std::int32_t value) {
  std::lock_guard lock(FLock);
  // Wrapped by the Add after the one that fills the last slot.
  if (FWriteIndex >= FCapacity) FWriteIndex = 0;
  FItems[static_cast<std::size_t>(FWriteIndex)] = value;
  ++FWriteIndex;
}

std::int32_t TCircularBuffer::Get(std::int32_t position) const {
  std::lock_guard lock(FLock);
  return GetLocked(position);
}

std::int32_t TCircularBuffer::GetLocked(std::int32_t position) const {
  if (position < 0 || position >= FCapacity) return -2;
  const std::int32_t newest = FWriteIndex - 1;
  const std::int32_t slot = position <= newest ? newest - position : FCapacity + newest - position;
  return FItems[static_cast<std::size_t>(slot)];
}

std::int32_t TCircularBuffer::Average(std::int32_t count) const {
  std::lock_guard lock(FLock);
  std::int32_t sum = 0;
  std::int32_t tally = 0;
  // Positions past the ring answer -2 and are skipped, so a larger count averages each slot once.
  const std::int32_t last = count < FCapacity ? count : FCapacity;
  for (std::int32_t position = 0; position < last; ++position) {
    const std::int32_t sample = GetLocked(position);
    if (sample >= 0) {
      sum += sample;
      ++tally;
    }
  }
  return tally == 0 ? -1 : sum / tally;
}

}  // namespace brindvel
