#pragma once
// Reading certificates and private keys from PEM text, and the store of built-in roots.

#include <string>
#include <vector>

#include "net/openssl.h"
#include "vorn/core/bytes.h"
#include "vorn/core/error.h"

namespace vorn::net::tls {

// One section of PEM text: its label ("CERTIFICATE", "PRIVATE KEY", ...) and decoded bytes.
struct PemSection {
  std::string label;
  bool encrypted = false;  // the legacy "Proc-Type: 4,ENCRYPTED" header
  std::vector<std::uint8_t> der;
};

// Walks the sections of a PEM text in order. next() answers false at the end; a damaged section
// is an error with OpenSSL's text.
class PemReader {
 public:
  explicit PemReader(ByteSpan pem);
  Expected<bool, std::string> next(PemSection& out);

 private:
  BioPtr bio_;
};

bool is_certificate_label(const std::string& label);

// Every certificate section, in order; sections of other kinds are skipped. A damaged section:
// Error::Tls with OpenSSL's text.
Result<std::vector<X509Ptr>> certs_from_pem(ByteSpan pem);
// The first private key: PKCS#1 (RSA), SEC1 (EC) or PKCS#8. No key: Error::Configuration "no keys
// found pem file"; a damaged or encrypted key: Error::Configuration. No error carries key bytes,
// and nothing ever asks for a pass phrase.
Result<EvpPkeyPtr> private_key_from_pem(ByteSpan pem);
// A new store holding the built-in roots.
X509StorePtr web_root_certs();

}  // namespace vorn::net::tls
