#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace devicesim {

// A device's self-signed certificate and key, made at start, in a server TLS context. Owned by
// its device; the context is only read after creation.
class TlsIdentity {
 public:
  TlsIdentity() = default;
  ~TlsIdentity();
  TlsIdentity(const TlsIdentity&) = delete;
  TlsIdentity& operator=(const TlsIdentity&) = delete;

  bool create(const std::string& commonName, const std::string& ipAddress, std::string* error);
  SSL_CTX* context() const { return context_; }

 private:
  SSL_CTX* context_ = nullptr;
};

}  // namespace devicesim
