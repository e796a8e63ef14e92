/*
 * Generates a P-256 key and a self-signed X.509 certificate in memory and loads both into a server
 * TLS context. The context takes its own references, so the local key and certificate are freed on
 * success and failure alike, while the context lives until the destructor. Until create has run,
 * context() returns null.
 */
#include "tls_identity.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace devicesim {

TlsIdentity::~TlsIdentity() {
  if (context_) {
    SSL_CTX_free(context_);
  }
}

bool TlsIdentity::create(const std::string& commonName, const std::string& ipAddress,
                         std::string* error) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    // X.509 counts versions from zero: 2 means v3, which the alternative name extension needs.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    std::string san = "IP:" + ipAddress;
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, san.c_str());
    if (ext) {
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers every field set above; X509_sign returns its
    // length, or 0 on failure.
    ok = X509_sign(cert, key, EVP_sha256()) > 0;
  }
  if (ok) {
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    ok = SSL_CTX_use_certificate(context_, cert) == 1 && SSL_CTX_use_PrivateKey(context_, key) == 1;
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok && error) {
    *error = "could not make the device certificate";
  }
  return ok;
}

}  // namespace devicesim
