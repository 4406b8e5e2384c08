#include "platform/linux/LinuxSdBus.h"

#include <dlfcn.h>

#include <mutex>

namespace brindvel {
namespace {

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

const SdBus* Load() {
  // Kept loaded for the life of the process.
  void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static SdBus bus;
  const bool complete =
      Resolve(library, "sd_bus_open_system", bus.open_system) &&
      Resolve(library, "sd_bus_set_method_call_timeout", bus.set_method_call_timeout) &&
      Resolve(library, "sd_bus_flush_close_unref", bus.flush_close_unref) &&
      Resolve(library, "sd_bus_call_method", bus.call_method) &&
      Resolve(library, "sd_bus_message_new_method_call", bus.message_new_method_call) &&
      Resolve(library, "sd_bus_message_append_strv", bus.message_append_strv) &&
      Resolve(library, "sd_bus_call", bus.call) &&
      Resolve(library, "sd_bus_message_read", bus.message_read) &&
      Resolve(library, "sd_bus_message_enter_container", bus.message_enter_container) &&
      Resolve(library, "sd_bus_message_unref", bus.message_unref) &&
      Resolve(library, "sd_bus_error_free", bus.error_free);
  return complete ? &bus : nullptr;
}

}  // namespace

const SdBus* LoadSdBus() {
  // Load runs once even when several threads arrive together, and a null result is kept too: a
  // failed load is not tried again.
  static const SdBus* const loaded = Load();
  return loaded;
}

}  // namespace brindvel
