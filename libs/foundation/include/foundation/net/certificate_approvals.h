#pragma once

#include <cstddef>
#include <cstdint>

namespace net {

constexpr size_t CERTIFICATE_FINGERPRINT_SIZE = 32;

// The program's list of approved server certificates: the SHA-256 of a certificate's DER per
// host and port. A request without HRF_VerifyCertificate is accepted only when the server shows
// the certificate approved for its host and port. Any thread; guarded by a lock of its own.
void approveCertificate(const char* host, uint16_t port,
                        const uint8_t fingerprint[CERTIFICATE_FINGERPRINT_SIZE]);
void revokeCertificate(const char* host, uint16_t port);
void clearApprovedCertificates();
bool isCertificateApproved(const char* host, uint16_t port,
                           const uint8_t fingerprint[CERTIFICATE_FINGERPRINT_SIZE]);
// SHA-256 of DER bytes; false when the digest cannot be computed.
bool certificateFingerprint(const uint8_t* der, size_t size,
                            uint8_t out[CERTIFICATE_FINGERPRINT_SIZE]);

}  // namespace net
