#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

namespace brindvel::testing {

// A certificate's serial in upper-case hexadecimal, as `openssl x509 -serial` prints it; empty for
// no certificate.
inline std::string SerialOf(const X509* certificate) {
  if (certificate == nullptr) return "";
  BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
  char* hex = BN_bn2hex(serial);
  std::string text = hex;
  OPENSSL_free(hex);
  BN_free(serial);
  return text;
}

// The first certificate of a PEM file; throws when there is none.
inline std::shared_ptr<X509> ReadCertificate(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (certificate == nullptr) throw std::runtime_error("no certificate in " + path);
  return {certificate, X509_free};
}

inline std::string FileSerial(const std::string& path) {
  return SerialOf(ReadCertificate(path).get());
}

// When the certificate of the file ends, in seconds since 1970.
inline std::int64_t FileExpiry(const std::string& path) {
  std::tm end{};
  ASN1_TIME_to_tm(X509_get0_notAfter(ReadCertificate(path).get()), &end);
  return timegm(&end);
}

// When the certificate of the file ends, as `openssl x509 -enddate` prints it.
inline std::string FileEndText(const std::string& path) {
  BIO* out = BIO_new(BIO_s_mem());
  ASN1_TIME_print(out, X509_get0_notAfter(ReadCertificate(path).get()));
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(out);
  return text;
}

}  // namespace brindvel::testing
