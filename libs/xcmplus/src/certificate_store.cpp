/*
 * Decides whether a device's TLS certificate is accepted, by comparing its SHA-256 digest with the
 * one approved for that host and port. When the answer is left to the user, check() parks the
 * connection in the entry's waiting list and passes the certificate to the callback. A later
 * approve() empties that list and posts a task that resumes or refuses each connection. Approvals
 * are read from a text file by setFile(), and save() rewrites it after a change.
 */
#include "certificate_store.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "connection.h"
#include "logger.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace xcmplus {

CertificateStore& CertificateStore::get() {
  // Created once and never deleted, so the runtime's owner pointer stays valid until the process
  // ends. The initializer locks the registry mutex, so the first call must come from a thread that
  // does not hold it.
  static CertificateStore* store = [] {
    auto* s = new CertificateStore();
    std::lock_guard lock(Runtime::get().registry());
    Runtime::get().addOwner(s);
    return s;
  }();
  return *store;
}

namespace {

constexpr size_t DIGEST_HEX = 2 * SHA256_DIGEST_LENGTH;

std::string toHex(const std::vector<uint8_t>& bytes) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += DIGITS[b >> 4];
    hex += DIGITS[b & 15];
  }
  return hex;
}

// Accepts exactly the form toHex() writes: 64 lowercase digits. On false, out may already be
// partly filled.
bool fromHex(const std::string& hex, std::vector<uint8_t>* out) {
  if (hex.size() != DIGEST_HEX) return false;
  out->assign(SHA256_DIGEST_LENGTH, 0);
  // Two digits build one byte: for "a7" the first pass stores 0x0a, the second 0x0a << 4 | 7 =
  // 0xa7.
  for (size_t i = 0; i < hex.size(); ++i) {
    const char c = hex[i];
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else {
      return false;
    }
    (*out)[i / 2] = static_cast<uint8_t>((*out)[i / 2] << 4 | value);
  }
  return true;
}

}  // namespace

CertificateStore::CertificateStore() = default;

// All four values change under one lock, so check() cannot pair a new callback with an old
// context.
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
                                                  const DeviceUrl& address, const std::string& url,
                                                  const std::vector<uint8_t>& der,
                                                  bool systemTrusted) {
  std::vector<uint8_t> digest(SHA256_DIGEST_LENGTH);
  SHA256(der.data(), der.size(), digest.data());
  std::unique_lock lk(Runtime::get().registry());
  // Creates an empty entry for an address seen for the first time; an empty approved digest means
  // that nothing is approved.
  Entry& entry = entries_[Key(address.host, address.port)];
  if (!entry.approved.empty() && entry.approved == digest) {
    return Verdict::Accept;
  }
  // The setting is tested again here because it may have been switched off after the handshake's
  // context was chosen.
  if (systemTrusted && trustSystemStore_) {
    return Verdict::Accept;
  }
  // After revoke() the digest is empty, so the same address is reported as unknown, not as
  // changed.
  bool changed = !entry.approved.empty();
  entry.presented = digest;
  if (mode_ != 1 || !callback_) {
    logLine(LogLevel::Warning, "certificate of %s refused: not approved", address.safe.c_str());
    return Verdict::Refuse;
  }
  // Listed before the callback runs, because approve() settles only the connections it finds in
  // this list.
  entry.waiting.push_back({connection.get(), connection, digest});
  XcmHeader header;
  header.command = changed ? protocol::MSG_CERTIFICATE_CHANGED : protocol::MSG_CERTIFICATE_UNKNOWN;
  header.url = url.c_str();
  XcmInputStream payload(der.data(), der.size());
  Runtime::get().dispatch(lk, callback_, context_, header, payload);
  // Returned even if the callback has already called approve(); the connection then goes on
  // through the task posted there.
  return Verdict::AskUser;
}

// Affects later handshakes only; an open connection is left alone.
void CertificateStore::revoke(const DeviceUrl& address) {
  {
    std::lock_guard lock(Runtime::get().registry());
    auto it = entries_.find(Key(address.host, address.port));
    if (it == entries_.end() || it->second.approved.empty()) return;
    it->second.approved.clear();
  }
  save();
}

void CertificateStore::approve(const DeviceUrl& address, const std::vector<uint8_t>& der) {
  if (der.empty()) return;
  std::vector<uint8_t> digest(SHA256_DIGEST_LENGTH);
  SHA256(der.data(), der.size(), digest.data());
  std::vector<std::shared_ptr<Connection>> resume;
  std::vector<std::shared_ptr<Connection>> refuse;
  {
    std::lock_guard lock(Runtime::get().registry());
    Entry& entry = entries_[Key(address.host, address.port)];
    entry.approved = digest;
    for (auto& w : entry.waiting) {
      if (auto c = w.weak.lock()) {
        (w.presented == digest ? resume : refuse).push_back(std::move(c));
      }
    }
    // Everyone in the list has been decided, one way or the other, so nobody is settled twice.
    entry.waiting.clear();
  }
  save();
  for (auto& c : resume) {
    std::weak_ptr<Connection> weak = c;
    // The task holds a weak pointer, so a connection released in the meantime is skipped.
    Runtime::get().post([weak] {
      if (auto self = weak.lock()) {
        self->resumeAfterApproval();
      }
    });
  }
  // A certificate the user was not shown: the next connection presents it again, as changed.
  for (auto& c : refuse) {
    std::weak_ptr<Connection> weak = c;
    Runtime::get().post([weak] {
      if (auto self = weak.lock()) {
        self->refuseCertificate();
      }
    });
  }
}

void CertificateStore::setFile(const std::string& path) {
  // Held to the end, so that no save() can write between reading the file and switching to its
  // path.
  std::lock_guard file(fileMutex_);
  std::vector<std::pair<Key, std::vector<uint8_t>>> loaded;
  if (!path.empty()) {
    std::ifstream in(path);
    std::string line;
    // Lines that do not read as host, port and digest are skipped.
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string host;
      unsigned port = 0;
      std::string hex;
      std::vector<uint8_t> digest;
      // The port is read as a wider number so that 70000 is rejected instead of being cut to 4464.
      if (fields >> host >> port >> hex && port > 0 && port <= 0xFFFF && fromHex(hex, &digest)) {
        loaded.push_back({Key(host, static_cast<uint16_t>(port)), std::move(digest)});
      }
    }
  }
  std::lock_guard lock(Runtime::get().registry());
  path_ = path;
  // Entries are cleared, not erased, because their waiting lists must survive for a later
  // approve().
  for (auto& [key, entry] : entries_) entry.approved.clear();
  // If an address occurs twice in the file, the last line wins.
  for (auto& [key, digest] : loaded) entries_[key].approved = std::move(digest);
}

void CertificateStore::save() {
  std::lock_guard file(fileMutex_);
  std::string text;
  std::string path;
  {
    std::lock_guard lock(Runtime::get().registry());
    path = path_;
    for (const auto& [key, entry] : entries_) {
      // Revoked addresses and those merely presented leave no line, which is how a revocation
      // reaches the file.
      if (entry.approved.empty()) continue;
      text += key.first + " " + std::to_string(key.second) + " " + toHex(entry.approved) + "\n";
    }
  }
  if (path.empty()) return;
  // Written beside and renamed over, so that a crash leaves the old file or the new one whole.
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    logLine(LogLevel::Error, "approved certificates not saved: cannot write %s", temporary.c_str());
    return;
  }
  // The mode given to open() applies only to a newly created file; this also covers a leftover
  // one.
  bool written = ::fchmod(fd, 0600) == 0;
  // write() may take fewer bytes than offered, so the loop goes on from where it stopped. An empty
  // text skips it and leaves an empty file.
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  // close() stands first in the condition so that the descriptor is closed even after a failed
  // write.
  written = ::close(fd) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    logLine(LogLevel::Error, "approved certificates not saved to %s", path.c_str());
  }
}

// Takes no lock, so the caller must hold the registry mutex, as Connection's destructor does.
// There the weak pointer can no longer be locked, hence the comparison by address.
void CertificateStore::forgetWaiting(const Connection* connection) {
  for (auto& [key, entry] : entries_) {
    std::erase_if(entry.waiting,
                  [&](const Entry::Waiting& w) { return w.raw == connection || w.weak.expired(); });
  }
}

// Callback 0 matches whatever callback has this context. Once it is removed, check() refuses
// unapproved certificates instead of asking.
void CertificateStore::removeCallbacks(uintptr_t callback, void* context) {
  if (context_ == context && (callback == 0 || callbackId(callback_) == callback)) {
    callback_ = nullptr;
    context_ = nullptr;
  }
}

}  // namespace xcmplus
