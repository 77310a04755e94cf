#pragma once
// What a client TLS context does with a server certificate that fails verification, read
// through OpenSSL's interface.

#include <memory>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace vorn::testing {

// Whether the context's verify callback overrides a failed verification (a self-signed leaf).
inline bool accepts_any_certificate(SSL_CTX* ctx) {
  SSL_verify_cb callback = SSL_CTX_get_verify_callback(ctx);
  if (callback == nullptr) return false;
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> store(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  if (!store) return false;
  X509_STORE_CTX_set_error(store.get(), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
  return callback(0, store.get()) == 1;
}

}  // namespace vorn::testing
