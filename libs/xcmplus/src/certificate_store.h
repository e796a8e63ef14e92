#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime.h"
#include "url.h"

namespace xcmplus {

class Connection;

// Certificates the user approved, by host and port, and the certificate-checking callback.
// Process-wide; every field is guarded by the runtime's registry mutex, the file's path and
// writes also by fileMutex_ (taken first).
class CertificateStore : public CallbackOwner {
 public:
  static CertificateStore& get();

  enum class Verdict { Accept, AskUser, Refuse };

  void setMode(uint32_t mode, bool trustSystemStore, MessageCallback callback, void* context);
  bool trustsSystemStore();
  // After a TLS handshake: the certificate's DER bytes and whether the system's authorities
  // vouch for it. AskUser hands the certificate to the callback on this (library) thread.
  Verdict check(const std::shared_ptr<Connection>& connection, const DeviceUrl& address,
                const std::string& url, const std::vector<uint8_t>& der, bool systemTrusted);
  // Approves that certificate (its DER bytes, as shown to the user) for that address: connections
  // that wait with it go on, those that presented another end as refused.
  void approve(const DeviceUrl& address, const std::vector<uint8_t>& der);
  void revoke(const DeviceUrl& address);
  // Keeps the approvals in the file from now on, replacing those held with the file's; an empty
  // path keeps them in memory only.
  void setFile(const std::string& path);
  void forgetWaiting(const Connection* connection);

  void removeCallbacks(uintptr_t callback, void* context) override;

 private:
  CertificateStore();

  struct Entry {
    std::vector<uint8_t> approved;    // SHA-256 of the approved certificate
    std::vector<uint8_t> presented;   // SHA-256 of the last one presented (the changed mark)
    struct Waiting {
      const Connection* raw;   // identity only; compared without locking the weak pointer
      std::weak_ptr<Connection> weak;
      std::vector<uint8_t> presented;  // SHA-256 of the certificate it waits with
    };
    std::vector<Waiting> waiting;
  };
  using Key = std::pair<std::string, uint16_t>;  // host, port

  // Writes every approval to the file (0600, replaced whole); nothing without a file.
  void save();

  std::map<Key, Entry> entries_;
  std::mutex fileMutex_;
  std::string path_;
  uint32_t mode_ = 1;
  bool trustSystemStore_ = false;
  MessageCallback callback_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace xcmplus
