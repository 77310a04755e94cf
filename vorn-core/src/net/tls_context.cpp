/*
 * Turns TlsParams and already loaded certificate material into OpenSSL configuration.
 * make_client_context sets what belongs to the SSL_CTX: protocol floor, I/O modes, trust store and
 * client identity. set_server_name then sets what belongs to one SSL object, the expected peer
 * name and SNI. Neither does network or file I/O, so configuration mistakes surface before the
 * handshake starts.
 */
#include "net/tls_context.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "net/pem.h"
#include "vorn/core/url.h"

namespace vorn::net::tls {

namespace {

// Overrides every complaint about the server certificate; the handshake signatures are still
// checked by OpenSSL with the certificate's key.
int accept_any_certificate(int, X509_STORE_CTX*) { return 1; }

Error tls_error() { return Error::tls(BoxDynError(openssl_error_text())); }

Result<void> add_configured_roots(X509_STORE* store, const std::vector<std::uint8_t>& pem,
                                  const CertificateInput& root_cert) {
  // Adds the certificates of `pem` to the store one by one. Other sections, such as keys, are
  // skipped, and text without a certificate adds nothing and is no error. One damaged section
  // fails the call even if earlier ones were added.
  PemReader reader(ByteSpan(pem.data(), pem.size()));
  PemSection section;
  for (;;) {
    Expected<bool, std::string> more = reader.next(section);
    if (!more) {
      return unexpected(Error::tls(BoxDynError(fmt::format("Invalid certificate {}", root_cert.display()))));
    }
    if (!*more) return {};
    if (!is_certificate_label(section.label)) continue;
    // d2i_X509 advances the pointer it is given, so it gets a copy.
    const unsigned char* p = section.der.data();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(section.der.size())));
    if (!cert || !X509_STORE_add_cert(store, cert.get())) return unexpected(tls_error());
  }
}

bool is_dns_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A syntactically valid DNS name: labels of 1 to 63 letters, digits, '-' or '_', not beginning
// or ending with '-', 253 characters at most, an optional final dot, and a last label that is
// not all digits.
bool is_dns_name(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  bool last_all_digits = false;
  std::size_t start = 0;
  // The `<=` lets a trailing empty label be seen. "a.." loses one dot and becomes "a."; after "a"
  // start is 2, equal to the size, and the empty label is rejected.
  while (start <= name.size()) {
    std::size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    last_all_digits = true;
    for (char c : label) {
      if (!is_dns_label_char(c)) return false;
      if (c < '0' || c > '9') last_all_digits = false;
    }
    start = end + 1;
  }
  return !last_all_digits;
}

}  // namespace

Result<SslCtxPtr> make_client_context(const TlsParams& params, ClientMaterial material) {
  ERR_clear_error();
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return unexpected(tls_error());
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  // Partial writes let try_write report progress record by record. The moving-buffer mode allows a
  // retry from another address, as long as the bytes are the same.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Lets one transport read fetch more than the current record, which is why poll_read_ready has
  // to tell decrypted bytes from raw ones.
  SSL_CTX_set_read_ahead(ctx.get(), 1);
  // Nothing in the configuration may ever ask for a pass phrase.
  SSL_CTX_set_default_passwd_cb(ctx.get(), [](char*, int, int, void*) { return 0; });

  if (params.skip_cert_check) {
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, accept_any_certificate);
  } else {
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    X509StorePtr store = web_root_certs();
    if (material.root_pem) VORN_TRY(add_configured_roots(store.get(), *material.root_pem, *params.root_cert));
    // The context takes over the store, hence release().
    SSL_CTX_set_cert_store(ctx.get(), store.release());
  }

  if (material.client_key) {
    if (material.client_chain.empty()) return unexpected(Error::tls(BoxDynError("no certificates in the client certificate")));
    // The leaf goes first because SSL_CTX_add1_chain_cert attaches to the certificate selected at
    // that moment. It takes its own reference, so client_chain still frees its entries.
    if (SSL_CTX_use_certificate(ctx.get(), material.client_chain.front().get()) != 1) return unexpected(tls_error());
    for (std::size_t i = 1; i < material.client_chain.size(); ++i) {
      if (SSL_CTX_add1_chain_cert(ctx.get(), material.client_chain[i].get()) != 1) return unexpected(tls_error());
    }
    // The second check catches a key that does not belong to the leaf, such as an RSA key beside
    // an EC certificate.
    if (SSL_CTX_use_PrivateKey(ctx.get(), material.client_key.get()) != 1 || SSL_CTX_check_private_key(ctx.get()) != 1) {
      return unexpected(tls_error());
    }
  }
  return ctx;
}

bool accepts_any_certificate(SSL_CTX* ctx) { return SSL_CTX_get_verify_callback(ctx) == accept_any_certificate; }

Result<void> set_server_name(SSL* ssl, const TlsParams& params) {
  std::string name = params.server_name;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    std::string inner = name.substr(1, name.size() - 2);
    // "[::1]" becomes "::1", while "[db]" keeps its brackets and fails the DNS test below.
    if (is_ip_address(inner)) name = inner;
  }
  X509_VERIFY_PARAM* verify = SSL_get0_param(ssl);
  if (is_ip_address(name)) {
    if (!params.skip_hostname_check && X509_VERIFY_PARAM_set1_ip_asc(verify, name.c_str()) != 1) {
      return unexpected(tls_error());
    }
    // Returns before SNI is set, since that extension carries DNS names and not addresses.
    return {};
  }
  if (!is_dns_name(name)) return unexpected(Error::tls(BoxDynError("invalid dns name")));
  if (SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) return unexpected(tls_error());
  if (!params.skip_hostname_check) {
    // A certificate for "*.example" can still match, but one for "db*.example" cannot.
    X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(verify, name.c_str(), name.size()) != 1) return unexpected(tls_error());
  }
  return {};
}

}  // namespace vorn::net::tls
