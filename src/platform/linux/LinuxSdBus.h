#pragma once

#include <systemd/sd-bus.h>

namespace brindvel {

// The sd-bus calls the service manager makes, loaded from libsystemd the first time a service is
// asked about. An agent that is never asked about services never maps libsystemd and the
// libraries it pulls in, which would otherwise be most of its resident size beyond libc.
struct SdBus {
  decltype(&sd_bus_open_system) open_system;
  decltype(&sd_bus_set_method_call_timeout) set_method_call_timeout;
  decltype(&sd_bus_flush_close_unref) flush_close_unref;
  decltype(&sd_bus_call_method) call_method;
  decltype(&sd_bus_message_new_method_call) message_new_method_call;
  decltype(&sd_bus_message_append_strv) message_append_strv;
  decltype(&sd_bus_call) call;
  decltype(&sd_bus_message_read) message_read;
  decltype(&sd_bus_message_enter_container) message_enter_container;
  decltype(&sd_bus_message_unref) message_unref;
  decltype(&sd_bus_error_free) error_free;
};

// Null when libsystemd or one of its calls cannot be loaded: then no manager can be opened.
const SdBus* LoadSdBus();

}  // namespace brindvel
