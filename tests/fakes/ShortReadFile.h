#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "platform/Platform.h"

namespace brindvel::fakes {

// An opened file whose reads each hand out at most readBytes, as a read may; it fails once
// failAfter bytes have been read when that is set.
class ShortReadFile final : public OpenedFile {
 public:
  ShortReadFile(std::string contents, std::size_t readBytes, std::size_t failAfter = 0)
      : FContents(std::move(contents)), FReadBytes(readBytes), FFailAfter(failAfter) {}

  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    if (FFailAfter != 0 && FRead >= FFailAfter) return std::nullopt;
    const std::size_t got = FContents.copy(buffer, std::min(size, FReadBytes), FRead);
    FRead += got;
    return got;
  }

 private:
  const std::string FContents;
  const std::size_t FReadBytes;
  const std::size_t FFailAfter;
  std::size_t FRead = 0;
};

}  // namespace brindvel::fakes
