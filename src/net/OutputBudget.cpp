#include "net/OutputBudget.h"

namespace brindvel {

OutputBudget::Share::Share(OutputBudget* budget, std::function<void()> closeForBudget)
    : FBudget(budget), FCloseForBudget(std::move(closeForBudget)) {
  if (FBudget == nullptr) return;
  std::lock_guard lock(FBudget->FLock);
  FBudget->FShares.insert(this);
}

OutputBudget::Share::~Share() {
  if (FBudget == nullptr) return;
  std::lock_guard lock(FBudget->FLock);
  if (!FClosing) FBudget->FHeld -= FHeld;
  FBudget->FShares.erase(this);
}

bool OutputBudget::Share::Hold(std::size_t bytes) {
  if (FBudget == nullptr) return true;
  std::lock_guard lock(FBudget->FLock);
  if (FClosing) return false;
  FHeld += bytes;
  FBudget->FHeld += bytes;
  FBudget->Enforce();
  return !FClosing;
}

void OutputBudget::Share::Release(std::size_t bytes) {
  if (FBudget == nullptr) return;
  std::lock_guard lock(FBudget->FLock);
  if (FClosing) return;
  FHeld -= bytes;
  FBudget->FHeld -= bytes;
}

std::size_t OutputBudget::HeldBytes() const {
  std::lock_guard lock(FLock);
  return FHeld;
}

void OutputBudget::Enforce() {
  const std::size_t maxBytes = FMaxBytes.load();
  while (maxBytes != 0 && FHeld > maxBytes) {
    Share* largest = nullptr;
    for (Share* share : FShares) {
      if (!share->FClosing && (largest == nullptr || share->FHeld > largest->FHeld)) {
        largest = share;
      }
    }
    // Counted from now as freed: its connection goes, and its output with it.
    largest->FClosing = true;
    FHeld -= largest->FHeld;
    // Under the lock, so that the share cannot end meanwhile; it only arranges the close.
    largest->FCloseForBudget();
  }
}

}  // namespace brindvel
