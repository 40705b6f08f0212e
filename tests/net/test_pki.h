// Certificates made at test time: a throw-away CA and server certificates
// it signs, all in memory.
#pragma once

#include <string>
#include <vector>

namespace nettest {

struct KeyPair {
  std::string cert_pem;
  std::string key_pem;
};

class TestPki {
 public:
  TestPki();  // creates the CA
  const std::string& ca_pem() const { return ca_.cert_pem; }

  // A server certificate signed by this CA for the given names and addresses.
  KeyPair issue(const std::vector<std::string>& dns_names, const std::vector<std::string>& ip_addresses) const;

  // A certificate that signs itself (trusted by nobody).
  static KeyPair self_signed(const std::vector<std::string>& dns_names, const std::vector<std::string>& ip_addresses);

 private:
  KeyPair ca_;
};

}  // namespace nettest
