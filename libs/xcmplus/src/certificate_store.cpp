#include "certificate_store.h"

#include <openssl/sha.h>

#include "connection.h"
#include "logger.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace xcmplus {

CertificateStore& CertificateStore::get() {
  static CertificateStore* store = [] {
    auto* s = new CertificateStore();
    std::lock_guard lock(Runtime::get().registry());
    Runtime::get().addOwner(s);
    return s;
  }();
  return *store;
}

CertificateStore::CertificateStore() = default;

void CertificateStore::setMode(uint32_t mode, bool trustSystemStore, MessageCallback callback,
                               void* context) {
  std::lock_guard lock(Runtime::get().registry());
  mode_ = mode;
  trustSystemStore_ = trustSystemStore;
  callback_ = callback;
  context_ = context;
}

bool CertificateStore::trustsSystemStore() {
  std::lock_guard lock(Runtime::get().registry());
  return trustSystemStore_;
}

CertificateStore::Verdict CertificateStore::check(const std::shared_ptr<Connection>& connection,
                                                  const std::string& key, const std::string& url,
                                                  const std::vector<uint8_t>& der,
                                                  bool systemTrusted) {
  std::vector<uint8_t> digest(SHA256_DIGEST_LENGTH);
  SHA256(der.data(), der.size(), digest.data());
  std::unique_lock lk(Runtime::get().registry());
  Entry& entry = entries_[key];
  if (!entry.approved.empty() && entry.approved == digest) {
    return Verdict::Accept;
  }
  if (systemTrusted && trustSystemStore_) {
    return Verdict::Accept;
  }
  bool changed = !entry.approved.empty();
  entry.presented = digest;
  if (mode_ != 1 || !callback_) {
    logLine(LogLevel::Warning, "certificate of %s refused: not approved", key.c_str());
    return Verdict::Refuse;
  }
  entry.waiting.push_back({connection.get(), connection});
  XcmHeader header;
  header.command = changed ? protocol::MSG_CERTIFICATE_CHANGED : protocol::MSG_CERTIFICATE_UNKNOWN;
  header.url = url.c_str();
  XcmInputStream payload(der.data(), der.size());
  Runtime::get().dispatch(lk, callback_, context_, header, payload);
  return Verdict::AskUser;
}

void CertificateStore::revoke(const std::string& key) {
  std::lock_guard lock(Runtime::get().registry());
  auto it = entries_.find(key);
  if (it != entries_.end()) it->second.approved.clear();
}

void CertificateStore::approve(const std::string& key) {
  std::vector<std::shared_ptr<Connection>> resume;
  {
    std::lock_guard lock(Runtime::get().registry());
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.presented.empty()) {
      return;
    }
    it->second.approved = it->second.presented;
    for (auto& w : it->second.waiting) {
      if (auto c = w.weak.lock()) {
        resume.push_back(std::move(c));
      }
    }
    it->second.waiting.clear();
  }
  for (auto& c : resume) {
    std::weak_ptr<Connection> weak = c;
    Runtime::get().post([weak] {
      if (auto self = weak.lock()) {
        self->resumeAfterApproval();
      }
    });
  }
}

void CertificateStore::forgetWaiting(const Connection* connection) {
  for (auto& [key, entry] : entries_) {
    std::erase_if(entry.waiting,
                  [&](const Entry::Waiting& w) { return w.raw == connection || w.weak.expired(); });
  }
}

void CertificateStore::removeCallbacks(uintptr_t callback, void* context) {
  if (context_ == context && (callback == 0 || callbackId(callback_) == callback)) {
    callback_ = nullptr;
    context_ = nullptr;
  }
}

}  // namespace xcmplus
