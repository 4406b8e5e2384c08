/*
 * Builds the asio TLS client context from the check's options: first the protocol versions, then
 * the trusted CAs, then the checker's own certificate and key. The loading calls share one error
 * code, which is tested after each of them and becomes an UNKNOWN failure.
 */
#include "checker/CheckerTls.h"

namespace brindvel::checker {
namespace {

[[noreturn]] void Unusable(const char* option, const std::string& path,
                           const std::error_code& error) {
  throw Failure(State::kUnknown,
                std::string(option) + " " + path + " cannot be used: " + error.message());
}

}  // namespace

std::shared_ptr<asio::ssl::context> MakeCheckerTls(const CheckerOptions& options) {
  // Null means a plain connection, so a caller must test the pointer before using it.
  if (!options.tls) return nullptr;
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                       asio::ssl::context::no_tlsv1_1);
  std::error_code error;
  if (!options.insecure) {
    if (options.caFile.empty()) {
      context->set_default_verify_paths(error);
      if (error) throw Failure(State::kUnknown, "no trusted CAs of the system: " + error.message());
    } else {
      context->load_verify_file(options.caFile, error);
      if (error) Unusable("--ca", options.caFile, error);
    }
  }
  if (!options.certificateFile.empty()) {
    context->use_certificate_chain_file(options.certificateFile, error);
    if (error) Unusable("--cert", options.certificateFile, error);
    const bool keyApart = !options.keyFile.empty();
    const std::string& keyFile = keyApart ? options.keyFile : options.certificateFile;
    // Comes after the certificate, because OpenSSL compares a key with the certificate already
    // loaded and reports a mismatch here.
    context->use_private_key_file(keyFile, asio::ssl::context::pem, error);
    if (error) Unusable(keyApart ? "--key" : "--cert", keyFile, error);
  }
  return context;
}

}  // namespace brindvel::checker
