/*
 * Builds keys and X.509 certificates in memory and turns them into PEM text. A test makes a key,
 * passes it with a CertSpec to make_cert, and may use the resulting certificate and its key to
 * sign further ones, which gives a chain. Owning pointers release the OpenSSL objects, and the
 * main failures are thrown as std::runtime_error by pki_check.
 */
#pragma once
// Throwaway keys and certificates made with OpenSSL at test time (tests and benchmarks only).

#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vorn::testing {

// One deleter with an overload for each OpenSSL type, so the same struct serves the key,
// certificate and BIO pointers.
struct PkiFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, PkiFree>;
using Cert = std::unique_ptr<X509, PkiFree>;

inline void pki_check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

inline Key ec_key() {
  Key key(EVP_EC_gen("P-256"));
  pki_check(key != nullptr, "EVP_EC_gen");
  return key;
}

inline Key rsa_key() {
  Key key(EVP_RSA_gen(2048));
  pki_check(key != nullptr, "EVP_RSA_gen");
  return key;
}

struct CertSpec {
  std::string common_name;
  std::vector<std::string> alt_names;  // "DNS:localhost", "IP:127.0.0.1"
  bool is_ca = false;
  // The defaults run from an hour ago to 30 days ahead (86400 * 30 = 2592000 seconds). A negative
  // valid_until gives an expired certificate, a positive valid_from one that isn't valid yet.
  long valid_from = -3600;        // seconds from now
  long valid_until = 86400 * 30;  // seconds from now
};

inline void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context tells OpenSSL which certificates the value refers to; "hash", for one, is computed
  // from the subject's public key, so that key must be set already.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  pki_check(ext != nullptr, "X509V3_EXT_conf_nid");
  // X509_add_ext stores a copy, so the original is still owned here and must be freed. The -1
  // appends it at the end.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Signed by (issuer, issuer_key), or self-signed when issuer is null.
inline Cert make_cert(const CertSpec& spec, EVP_PKEY* key, X509* issuer = nullptr, EVP_PKEY* issuer_key = nullptr) {
  // Shared by all calls in the process, so successive certificates get serial numbers 1, 2, 3 and
  // so on.
  static long serial = 1;
  Cert cert(X509_new());
  pki_check(cert != nullptr, "X509_new");
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.valid_from);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.valid_until);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(spec.common_name.c_str()), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  // When self-signed, the issuer name is copied from this certificate's own subject, so the common
  // name has to be added first.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (spec.is_ca) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
  }
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (!spec.alt_names.empty()) {
    std::string sans;
    // Joins the names in OpenSSL's list syntax: "DNS:a" and "DNS:b" become "DNS:a,DNS:b".
    for (const std::string& n : spec.alt_names) sans += (sans.empty() ? "" : ",") + n;
    add_extension(cert.get(), signer, NID_subject_alt_name, sans);
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  // X509_sign returns the signature's size, or 0 on failure. Pass issuer and issuer_key together,
  // since each has its own fallback.
  pki_check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

inline std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The data belongs to the BIO and has no terminating NUL, so it is copied by length before the
  // BIO is freed.
  return std::string(data, static_cast<std::size_t>(len));
}

inline std::string cert_pem(X509* cert) {
  std::unique_ptr<BIO, PkiFree> bio(BIO_new(BIO_s_mem()));
  pki_check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  return bio_text(bio.get());
}

enum class KeyForm { Pkcs8, Traditional, EncryptedPkcs8, EncryptedTraditional };

// PKCS#8 "PRIVATE KEY", or the traditional form: PKCS#1 "RSA PRIVATE KEY" / SEC1 "EC PRIVATE KEY".
inline std::string key_pem(EVP_PKEY* key, KeyForm form) {
  std::unique_ptr<BIO, PkiFree> bio(BIO_new(BIO_s_mem()));
  // The length 6 given in the encrypted cases is this text without its NUL; change both together.
  static char pass[] = "secret";
  int ok = 0;
  // A null cipher writes the key unencrypted; the encrypted forms use AES-256-CBC with the
  // password above.
  switch (form) {
    case KeyForm::Pkcs8: ok = PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr); break;
    case KeyForm::Traditional:
      ok = PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case KeyForm::EncryptedPkcs8:
      ok = PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_aes_256_cbc(), pass, 6, nullptr, nullptr);
      break;
    case KeyForm::EncryptedTraditional:
      ok = PEM_write_bio_PrivateKey_traditional(bio.get(), key, EVP_aes_256_cbc(),
                                                reinterpret_cast<unsigned char*>(pass), 6, nullptr, nullptr);
      break;
  }
  pki_check(ok == 1, "writing a key");
  return bio_text(bio.get());
}

}  // namespace vorn::testing
