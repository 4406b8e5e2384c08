#pragma once

#include <string>

namespace brindvel {

// How the Munin port offers STARTTLS.
enum class MuninTls {
  kDisabled,  // not offered
  kAuto,      // offered when a certificate is set, not required; without one, as disabled
  kEnabled,   // required
  kParanoid,  // required, and the master's certificate must verify against the CA file
};

// How the metrics port speaks HTTPS.
enum class MetricsTls {
  kOff,
  kOn,      // HTTPS
  kVerify,  // HTTPS, and the client's certificate must verify against the CA file
};

// The PEM files shared by both ports; empty when not set.
struct TlsFiles {
  std::string certificate;
  std::string privateKey;  // empty: the key is read from the certificate file
  std::string caCertificate;
};

// The key-exchange groups the agent's TLS servers offer, best first, in OpenSSL's list form: the
// cheap ones only, so that a client whose first key share is a costly curve is asked for one of
// these (TLS 1.3 clients must support P-256).
inline constexpr const char* kDefaultTlsGroups = "X25519:P-256";

struct TlsSettings {
  TlsFiles files;
  MuninTls munin = MuninTls::kDisabled;
  MetricsTls metrics = MetricsTls::kOff;
  // In place of the machine's OpenSSL configuration.
  std::string groups = kDefaultTlsGroups;
};

// The mode named by a setting's text, compared without regard to case; empty is the default.
// Any other text throws SettingsError naming the value and the modes it may be.
MuninTls ParseMuninTls(const std::string& text);
MetricsTls ParseMetricsTls(const std::string& text);

}  // namespace brindvel
