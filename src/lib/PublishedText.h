#pragma once

#include <mutex>
#include <string>

namespace brindvel {

// A text written by one thread and read by others, always seen whole: the old value or the new.
class PublishedText {
 public:
  void Set(std::string value) {
    std::lock_guard lock(FLock);
    FValue = std::move(value);
  }
  std::string Get() const {
    std::lock_guard lock(FLock);
    return FValue;
  }

 private:
  mutable std::mutex FLock;
  std::string FValue;
};

}  // namespace brindvel
