#pragma once

#include <asio/ssl/context.hpp>
#include <memory>

#include "checker/CheckerOptions.h"

namespace brindvel::checker {

// The TLS client context of a check that asks for --tls: TLS 1.2 at least, the agent's certificate
// verified against the --ca file (the system's trusted CAs without one) unless --insecure, and the
// --cert certificate with its key (from --key, or from the certificate file) for an agent that
// verifies its checkers. None without --tls. A file that cannot be used is an UNKNOWN CheckFailure
// that names it.
std::shared_ptr<asio::ssl::context> MakeCheckerTls(const CheckerOptions& options);

}  // namespace brindvel::checker
