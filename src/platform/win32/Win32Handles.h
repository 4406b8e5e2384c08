#pragma once

// Owners of Win32 handles: each closes its handle with the system's own closing function, so no
// early return or exception leaks one.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace brindvel {

template <auto CloseFunction>
struct HandleCloser {
  template <typename Handle>
  void operator()(Handle handle) const {
    CloseFunction(handle);
  }
};

template <typename Handle, auto CloseFunction>
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<Handle>, HandleCloser<CloseFunction>>;

using UniqueKey = UniqueHandle<HKEY, &RegCloseKey>;
using UniqueServiceHandle = UniqueHandle<SC_HANDLE, &CloseServiceHandle>;
using UniqueKernelHandle = UniqueHandle<HANDLE, &CloseHandle>;
using UniqueFindHandle = UniqueHandle<HANDLE, &FindClose>;

// Kernel and search handles report failure as INVALID_HANDLE_VALUE; the owners hold null instead.
inline HANDLE ValidOrNull(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace brindvel
