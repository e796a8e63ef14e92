#pragma once

#include "foundation/utils/callback_list.h"

namespace utils {
class IHeap;
}
namespace video {
class DeviceManager;
}

namespace app {

// Collects the device certificates that wait for the user's decision and shows them for
// approval. Listeners are called with (context, const uint32_t* approved count, entry) after
// a confirmation that approved at least one. Main thread only.
class CertificateManager {
 public:
  virtual ~CertificateManager() = default;
  // While enabled, pending requests open the approval dialog; enabling shows the waiting ones.
  virtual void showPending(bool enabled) = 0;
  // A context already registered gets the new callback; false when the list is full.
  virtual bool addApprovalListener(utils::CallbackList::Function callback, void* context) = 0;
  // Removes the context's entries of that callback (any callback when null).
  virtual void removeApprovalListener(utils::CallbackList::Function callback, void* context) = 0;
};

CertificateManager* createCertificateManager(utils::IHeap* heap, video::DeviceManager* deviceManager);
void destroyCertificateManager(CertificateManager* manager);

}  // namespace app
