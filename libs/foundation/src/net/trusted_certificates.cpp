#include "foundation/net/trusted_certificates.h"

#include "foundation/platform/mutex.h"

namespace net {

namespace {

struct TrustSetting {
  sys::Mutex mutex{"http: trusted certificates"};
  std::string path;  // guarded by mutex; empty: the system's store
};

TrustSetting& trustSetting() {
  static TrustSetting* setting = new TrustSetting();  // lives to the end of the process
  return *setting;
}

}  // namespace

void setTrustedCertificateFile(const char* pemPath) {
  TrustSetting& setting = trustSetting();
  sys::ScopedLock lock(setting.mutex);
  setting.path = pemPath ? pemPath : "";
}

std::string trustedCertificateFile() {
  TrustSetting& setting = trustSetting();
  sys::ScopedLock lock(setting.mutex);
  return setting.path;
}

}  // namespace net
