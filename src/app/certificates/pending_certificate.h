#pragma once

#include <cstdint>

namespace video {
class Device;
struct CertificateRequest;
}  // namespace video

namespace app {

// One row of the approval dialog. A certificate that differs from the one known before starts
// untrusted, so that a changed certificate is only accepted by an explicit tick.
struct PendingCertificate {
  video::CertificateRequest* request;
  video::Device* device;
  uint8_t changed;
  uint8_t trusted;
};

}  // namespace app
