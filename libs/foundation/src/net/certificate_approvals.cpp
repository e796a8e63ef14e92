/*
 * Holds a process-wide, in-memory list of certificate fingerprints approved for a host and port,
 * and computes such fingerprints as SHA-256 digests. Approving, revoking, clearing and checking
 * each take the list's mutex for the whole operation. There is at most one fingerprint per host
 * and port.
 */
#include "foundation/net/certificate_approvals.h"

#include <openssl/evp.h>
#include <strings.h>

#include <cstring>
#include <vector>

#include "foundation/net/net_address.h"
#include "foundation/platform/mutex.h"

namespace net {

namespace {

struct Approval {
  char host[MAX_HOSTNAME_LENGTH + 1];
  uint16_t port;
  uint8_t fingerprint[CERTIFICATE_FINGERPRINT_SIZE];
};

struct Approvals {
  sys::Mutex mutex{"http: approved certificates"};
  std::vector<Approval> entries;  // guarded by mutex
};

Approvals& approvals() {
  static Approvals* list = new Approvals();  // lives to the end of the process
  return *list;
}

// The caller must hold the mutex, also while it uses the iterator. Host names match without regard
// to case.
std::vector<Approval>::iterator find(std::vector<Approval>& entries, const char* host,
                                     uint16_t port) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->port == port && strcasecmp(it->host, host) == 0) return it;
  }
  return entries.end();
}

}  // namespace

void approveCertificate(const char* host, uint16_t port,
                        const uint8_t fingerprint[CERTIFICATE_FINGERPRINT_SIZE]) {
  // The length check is what lets the strcpy below fit, terminator included; a longer name is
  // ignored without a report.
  if (!host || std::strlen(host) > MAX_HOSTNAME_LENGTH) return;
  Approvals& list = approvals();
  sys::ScopedLock lock(list.mutex);
  auto it = find(list.entries, host, port);
  if (it == list.entries.end()) {
    Approval approval{};
    std::strcpy(approval.host, host);
    approval.port = port;
    it = list.entries.insert(list.entries.end(), approval);
  }
  // Reached for new and existing entries alike, so approving again replaces the earlier
  // fingerprint.
  std::memcpy(it->fingerprint, fingerprint, CERTIFICATE_FINGERPRINT_SIZE);
}

void revokeCertificate(const char* host, uint16_t port) {
  Approvals& list = approvals();
  sys::ScopedLock lock(list.mutex);
  auto it = find(list.entries, host, port);
  if (it != list.entries.end()) list.entries.erase(it);
}

void clearApprovedCertificates() {
  Approvals& list = approvals();
  sys::ScopedLock lock(list.mutex);
  list.entries.clear();
}

bool isCertificateApproved(const char* host, uint16_t port,
                           const uint8_t fingerprint[CERTIFICATE_FINGERPRINT_SIZE]) {
  Approvals& list = approvals();
  sys::ScopedLock lock(list.mutex);
  auto it = find(list.entries, host, port);
  return it != list.entries.end() &&
         std::memcmp(it->fingerprint, fingerprint, CERTIFICATE_FINGERPRINT_SIZE) == 0;
}

// The output is meaningful only when this returns true; the length check ties the digest size to
// the array the approvals store.
bool certificateFingerprint(const uint8_t* der, size_t size,
                            uint8_t out[CERTIFICATE_FINGERPRINT_SIZE]) {
  unsigned int length = 0;
  return EVP_Digest(der, size, out, &length, EVP_sha256(), nullptr) == 1 &&
         length == CERTIFICATE_FINGERPRINT_SIZE;
}

}  // namespace net
