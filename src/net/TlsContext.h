#pragma once

#include <asio/ssl/context.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/TlsSettings.h"

namespace brindvel {

// The TLS server contexts of the request, Munin and metrics ports, made once at start from the
// settings. A port without TLS has none.
struct TlsContexts {
  std::shared_ptr<asio::ssl::context> munin;
  std::shared_ptr<asio::ssl::context> metrics;
  std::shared_ptr<asio::ssl::context> request;
  // When the certificate ends, in seconds since 1970; set when a port uses it.
  std::optional<std::int64_t> certificateExpiry;
  // The certificate served, as its subject, serial and end, such as "CN=web01, serial 1A2B, ends
  // Dec 31 23:59:59 2027 GMT"; set when a port uses it.
  std::string certificateServed;
};

// Builds the contexts that the modes ask for: TLS 1.2 at least, the certificate chain and its key,
// the CA file when set, and the client's certificate required and verified in the modes that say
// so. A file that is missing or does not parse, a key that does not match the certificate, or a
// mode that needs a file that is not set throws SettingsError naming the value and the reason.
TlsContexts MakeTlsContexts(const TlsSettings& settings);

}  // namespace brindvel
