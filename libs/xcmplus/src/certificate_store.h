#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime.h"

namespace xcmplus {

class Connection;

// Certificates the user approved, by address (scheme://host:port), and the certificate-checking
// callback. Process-wide; every field is guarded by the runtime's registry mutex.
class CertificateStore : public CallbackOwner {
 public:
  static CertificateStore& get();

  enum class Verdict { Accept, AskUser, Refuse };

  void setMode(uint32_t mode, bool trustSystemStore, MessageCallback callback, void* context);
  bool trustsSystemStore();
  // After a TLS handshake: the certificate's DER bytes and whether the system's authorities
  // vouch for it. AskUser hands the certificate to the callback on this (library) thread.
  Verdict check(const std::shared_ptr<Connection>& connection, const std::string& key,
                const std::string& url, const std::vector<uint8_t>& der, bool systemTrusted);
  // Approves the certificate last presented for that address and resumes waiting connections.
  void approve(const std::string& key);
  void revoke(const std::string& key);
  void forgetWaiting(const Connection* connection);

  void removeCallbacks(uintptr_t callback, void* context) override;

 private:
  CertificateStore();

  struct Entry {
    std::vector<uint8_t> approved;    // SHA-256 of the approved certificate
    std::vector<uint8_t> presented;   // SHA-256 of the last one presented
    struct Waiting {
      const Connection* raw;   // identity only; compared without locking the weak pointer
      std::weak_ptr<Connection> weak;
    };
    std::vector<Waiting> waiting;
  };
  std::map<std::string, Entry> entries_;
  uint32_t mode_ = 1;
  bool trustSystemStore_ = false;
  MessageCallback callback_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace xcmplus
