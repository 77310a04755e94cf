/*
 * Turns PEM text into OpenSSL certificates and keys. PemReader decodes one section at a time, and
 * the functions for certificates and keys loop over it, choose sections by label and parse their
 * DER. Failures arrive through OpenSSL's thread error queue, which next() clears before it reads
 * and which is drained into text when a step fails.
 */
#include "net/pem.h"

#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "net/web_roots.h"
#include "vorn/core/bug.h"

namespace vorn::net::tls {

std::string openssl_error_text() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? "unknown error" : text;
}

namespace {

struct OpenSslString {
  char* p = nullptr;
  ~OpenSslString() { OPENSSL_free(p); }
};

// Wipes key material before it is released.
struct Cleansed {
  std::vector<std::uint8_t>& bytes;
  ~Cleansed() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

// The memory BIO reads the caller's bytes in place, so they must outlive the reader.
PemReader::PemReader(ByteSpan pem)
    : bio_(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()))) {
  if (!bio_) bug("BIO_new_mem_buf failed");
}

Expected<bool, std::string> PemReader::next(PemSection& out) {
  // Entries left by earlier calls on this thread would otherwise show up in the error text below.
  ERR_clear_error();
  OpenSslString name, header;
  unsigned char* data = nullptr;
  long len = 0;
  if (!PEM_read_bio(bio_.get(), &name.p, &header.p, &data, &len)) {
    unsigned long code = ERR_peek_last_error();
    // Running out of sections is reported as this error, so it means the end of the text, also
    // when the text holds no section at all.
    if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE) {
      ERR_clear_error();
      return false;
    }
    return unexpected(openssl_error_text());
  }
  out.label = name.p;
  out.encrypted = header.p && std::strstr(header.p, "ENCRYPTED") != nullptr;
  out.der.assign(data, data + len);
  // The buffer may hold a private key, so it is wiped before it is freed.
  OPENSSL_cleanse(data, static_cast<std::size_t>(len));
  OPENSSL_free(data);
  return true;
}

bool is_certificate_label(const std::string& label) {
  return label == "CERTIFICATE" || label == "X509 CERTIFICATE";
}

Result<std::vector<X509Ptr>> certs_from_pem(ByteSpan pem) {
  std::vector<X509Ptr> certs;
  PemReader reader(pem);
  PemSection section;
  for (;;) {
    Expected<bool, std::string> more = reader.next(section);
    if (!more) return unexpected(Error::tls(BoxDynError(more.error())));
    if (!*more) return certs;
    if (!is_certificate_label(section.label)) continue;
    // d2i_X509 advances the pointer it is given, hence the local one.
    const unsigned char* p = section.der.data();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(section.der.size())));
    if (!cert) return unexpected(Error::tls(BoxDynError(openssl_error_text())));
    certs.push_back(std::move(cert));
  }
}

Result<EvpPkeyPtr> private_key_from_pem(ByteSpan pem) {
  PemReader reader(pem);
  PemSection section;
  // Declared after section and so destroyed before it: the wipe runs on each return while the
  // bytes still exist.
  Cleansed wipe{section.der};
  for (;;) {
    Expected<bool, std::string> more = reader.next(section);
    if (!more) return unexpected(Error::config(BoxDynError(more.error())));
    if (!*more) return unexpected(Error::config(BoxDynError("no keys found pem file")));
    const std::string& label = section.label;
    bool pkcs1 = label == "RSA PRIVATE KEY", sec1 = label == "EC PRIVATE KEY", pkcs8 = label == "PRIVATE KEY";
    // An encrypted PKCS#1 or SEC1 section keeps its usual label, so only the header flag tells;
    // encrypted PKCS#8 has a label of its own.
    if (label == "ENCRYPTED PRIVATE KEY" || ((pkcs1 || sec1) && section.encrypted)) {
      return unexpected(Error::config(BoxDynError("the client key is encrypted; give it without a pass phrase")));
    }
    // Passes over sections such as a certificate or EC PARAMETERS in front of the key.
    if (!pkcs1 && !sec1 && !pkcs8) continue;
    ERR_clear_error();
    const unsigned char* p = section.der.data();
    long len = static_cast<long>(section.der.size());
    EvpPkeyPtr key;
    if (pkcs8) {
      PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len);
      if (info) {
        // The new key does not take over info, which is freed whether or not the conversion
        // worked.
        key.reset(EVP_PKCS82PKEY(info));
        PKCS8_PRIV_KEY_INFO_free(info);
      }
    } else {
      key.reset(d2i_PrivateKey(pkcs1 ? EVP_PKEY_RSA : EVP_PKEY_EC, nullptr, &p, len));
    }
    if (!key) return unexpected(Error::config(BoxDynError(openssl_error_text())));
    return key;
  }
}

X509StorePtr web_root_certs() {
  X509StorePtr store(X509_STORE_new());
  if (!store) bug("X509_STORE_new failed");
  Result<std::vector<X509Ptr>> roots = certs_from_pem(
      ByteSpan(reinterpret_cast<const std::uint8_t*>(kWebRootsPem.data()), kWebRootsPem.size()));
  if (!roots) bug("the built-in roots do not parse: " + roots.error().display());
  for (const X509Ptr& cert : *roots) {
    // The store takes its own reference, so the certificates survive the end of roots.
    if (!X509_STORE_add_cert(store.get(), cert.get())) bug("a built-in root is rejected: " + openssl_error_text());
  }
  return store;
}

}  // namespace vorn::net::tls
