/*
 * Turns system error codes and caught exceptions into text, and finds the executable's path.
 */
#include "platform/win32/Win32ErrorText.h"

namespace brindvel {

std::string ErrorText(DWORD error) {
  char text[1024];
  // No insert arguments are passed, so placeholders must be left alone. A failed lookup has length
  // 0 and ends as, say, "System error 5".
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (message.empty()) message = "System error " + std::to_string(error);
  return message;
}

// Rethrowing recovers the exception's type; the pointer must not be null.
std::string FailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown failure";
  }
}

std::string ModulePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A truncated path fills the buffer and returns its full size, so the buffer doubles, 260 to
    // 520, and the call is repeated. A failed call returns 0 and gives an empty path.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace brindvel
