// A throw-away certificate authority and server certificate, made at run time
// so that no key material is ever committed.
#pragma once

#include <string>
#include <vector>

namespace fake::detail {

struct TestPki {
  std::string ca_cert_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};

// A fresh CA and a server certificate signed by it, valid from an hour ago
// for two days, naming the given DNS names and IP addresses.
// Empty fields on failure.
TestPki make_test_pki(const std::vector<std::string>& dns_names, const std::vector<std::string>& ip_addresses);

}  // namespace fake::detail
