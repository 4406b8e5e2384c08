#include "net/TlsContext.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>

#include "lib/SettingsError.h"

namespace brindvel {
namespace {

enum class ClientCertificate { kNotAsked, kRequired };

[[noreturn]] void FailFile(const char* valueName, const std::string& path,
                           const std::string& reason) {
  throw SettingsError(std::string(valueName) + " '" + path + "' " + reason);
}

std::string OpenSslReason(const std::error_code& error) {
  return "cannot be used: " + error.message();
}

// sessionContext names the sessions that the context's clients may resume: those of this port and
// mode only (at most 32 bytes).
std::shared_ptr<asio::ssl::context> MakeServerContext(const TlsFiles& files,
                                                      const std::string& groups,
                                                      ClientCertificate client,
                                                      const std::string& sessionContext) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                       asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
  SSL_CTX* native = context->native_handle();
  // The agent's own choice, not the machine's configuration: the groups, and the server's order
  // of preference over the client's.
  if (SSL_CTX_set1_groups_list(native, groups.c_str()) != 1) {
    ERR_clear_error();
    throw SettingsError("TlsGroups '" + groups + "' names no key-exchange group OpenSSL knows");
  }
  SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE);
  // Sessions resume through the tickets the clients keep: the server holds none of its own, which
  // would keep memory for every client of the last hours.
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
  std::error_code error;
  context->use_certificate_chain_file(files.certificate, error);
  if (error) FailFile("TlsCertificate", files.certificate, OpenSslReason(error));

  const bool keyApart = !files.privateKey.empty();
  const std::string& keyFile = keyApart ? files.privateKey : files.certificate;
  const char* keyValue = keyApart ? "TlsPrivateKey" : "TlsCertificate";
  context->use_private_key_file(keyFile, asio::ssl::context::pem, error);
  if (error &&
      ERR_GET_REASON(static_cast<unsigned long>(error.value())) == X509_R_KEY_VALUES_MISMATCH) {
    FailFile(keyValue, keyFile, "holds a key that does not match the certificate");
  }
  if (error) FailFile(keyValue, keyFile, OpenSslReason(error));

  if (!files.caCertificate.empty()) {
    context->load_verify_file(files.caCertificate, error);
    if (error) FailFile("TlsCaCertificate", files.caCertificate, OpenSslReason(error));
  }
  if (client == ClientCertificate::kRequired) {
    context->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
  }
  // Without it OpenSSL refuses every resumed session once client certificates are verified.
  const auto* id = reinterpret_cast<const unsigned char*>(sessionContext.data());
  SSL_CTX_set_session_id_context(native, id, static_cast<unsigned int>(sessionContext.size()));
  return context;
}

// The end of the certificate that the context serves, in seconds since 1970.
std::int64_t CertificateExpiry(asio::ssl::context& context) {
  // This pointer belongs to the context and must not be freed, unlike the epoch value allocated
  // next.
  const ASN1_TIME* end = X509_get0_notAfter(SSL_CTX_get0_certificate(context.native_handle()));
  ASN1_TIME* epoch = ASN1_TIME_set(nullptr, 0);
  int days = 0;
  int seconds = 0;
  const bool known = epoch != nullptr && ASN1_TIME_diff(&days, &seconds, epoch, end) == 1;
  ASN1_TIME_free(epoch);
  if (!known) throw SettingsError("TlsCertificate has an end date that cannot be read");
  // An end 2 days and 3 hours after the epoch gives 2 * 86400 + 10800 = 183600. The product is
  // taken in 64 bits because from 24856 days on it no longer fits a 32-bit int.
  return std::int64_t{days} * 86400 + seconds;
}

// The context of a port whose mode, named as the settings write it, asks for TLS.
std::shared_ptr<asio::ssl::context> PortContext(const TlsSettings& settings,
                                                const std::string& mode, ClientCertificate client) {
  const TlsFiles& files = settings.files;
  const auto require = [&mode](const std::string& file, const char* valueName) {
    if (file.empty()) throw SettingsError(mode + " needs " + valueName);
  };
  require(files.certificate, "TlsCertificate");
  if (client == ClientCertificate::kRequired) require(files.caCertificate, "TlsCaCertificate");
  return MakeServerContext(files, settings.groups, client, mode);
}

}  // namespace

TlsContexts MakeTlsContexts(const TlsSettings& settings) {
  const TlsFiles& files = settings.files;
  const TlsSettings& s = settings;
  TlsContexts contexts;
  switch (settings.munin) {
    case MuninTls::kDisabled:
      break;
    case MuninTls::kAuto:
      if (files.certificate.empty()) break;
      contexts.munin = PortContext(s, "MuninTls 'auto'", ClientCertificate::kNotAsked);
      break;
    case MuninTls::kEnabled:
      contexts.munin = PortContext(s, "MuninTls 'enabled'", ClientCertificate::kNotAsked);
      break;
    case MuninTls::kParanoid:
      contexts.munin = PortContext(s, "MuninTls 'paranoid'", ClientCertificate::kRequired);
      break;
  }
  switch (settings.metrics) {
    case MetricsTls::kOff:
      break;
    case MetricsTls::kOn:
      contexts.metrics = PortContext(s, "MetricsTls 'on'", ClientCertificate::kNotAsked);
      break;
    case MetricsTls::kVerify:
      contexts.metrics = PortContext(s, "MetricsTls 'verify'", ClientCertificate::kRequired);
      break;
  }
  if (const auto& any = contexts.munin ? contexts.munin : contexts.metrics) {
    contexts.certificateExpiry = CertificateExpiry(*any);
  }
  return contexts;
}

}  // namespace brindvel
