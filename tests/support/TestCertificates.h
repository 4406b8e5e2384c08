#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace brindvel::testing {

// The directory of the RSA-2048 test certificates (see make_test_certificates.sh), with a
// trailing slash; made on first use in the build tree and reused by later runs.
inline const std::string& TestCertificates() {
  static const std::string directory = [] {
    const std::string command = std::string("bash '") + BRINDVEL_CERTIFICATE_SCRIPT + "' '" +
                                BRINDVEL_TEST_CERTIFICATES + "'";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("cannot make the test certificates");
    return std::string(BRINDVEL_TEST_CERTIFICATES) + "/";
  }();
  return directory;
}

}  // namespace brindvel::testing
