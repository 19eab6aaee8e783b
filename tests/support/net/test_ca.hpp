#pragma once
// A throwaway certificate authority made at test time with OpenSSL. Its leaf
// certificates let the loopback fakes serve https and wss under real host
// names; a client verifies them only when it is told to trust this CA.

#include <string>
#include <vector>

namespace ql::test {

struct TlsIdentity {
  std::string cert_chain_pem;  // leaf, then the CA
  std::string key_pem;
};

class TestCa {
 public:
  // A fresh P-256 CA valid from an hour ago for a day.
  TestCa();
  const std::string& cert_pem() const { return cert_pem_; }
  // A server certificate for `dns_names` (and 127.0.0.1), signed by this CA.
  TlsIdentity issue(const std::vector<std::string>& dns_names) const;

 private:
  std::string cert_pem_;
  std::string key_pem_;
};

}  // namespace ql::test
