#pragma once
// The client configuration of a TLS handshake, built from its parameters and the certificate
// material already read.

#include <optional>
#include <string>
#include <vector>

#include "net/openssl.h"
#include "vorn/core/error.h"
#include "vorn/core/net/tls.h"

namespace vorn::net::tls {

struct ClientMaterial {
  std::vector<X509Ptr> client_chain;          // with client_key, or both empty
  EvpPkeyPtr client_key;
  std::optional<std::vector<std::uint8_t>> root_pem;  // the configured root_cert's text
};

// TLS 1.3 and 1.2; the accept-all verifier only with skip_cert_check, else the built-in roots
// plus root_pem (damaged sections: "Invalid certificate {root_cert}").
Result<SslCtxPtr> make_client_context(const TlsParams& params, ClientMaterial material);

// server_name read as an IP address (brackets allowed around IPv6) or a DNS name; the name is
// set for verification unless skip_hostname_check, and sent as SNI only when it is a DNS name.
Result<void> set_server_name(SSL* ssl, const TlsParams& params);

}  // namespace vorn::net::tls
