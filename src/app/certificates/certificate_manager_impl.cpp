/*
 * Creates and destroys the certificate manager on a heap supplied by the caller, and forwards its
 * calls to one dialog. Approval callbacks go into the dialog's listener list, so the manager keeps
 * no list of its own. An object from the factory must go back through the destroy function, which
 * ends its lifetime and returns its block to the heap it came from.
 */
#include "app/certificates/certificate_manager_impl.h"

#include <new>

#include "app/certificates/certificate_dialog.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"

namespace app {

CertificateManagerImpl::CertificateManagerImpl(utils::IHeap* heap, video::DeviceManager* deviceManager)
    : heap_(heap), dialog_(std::make_shared<CertificateDialog>(deviceManager)) {}

CertificateManagerImpl::~CertificateManagerImpl() {
  // The views may keep the dialog a little longer than the device manager lives.
  dialog_->detach();
  dialog_->dismiss({});
}

void CertificateManagerImpl::showPending(bool enabled) { dialog_->setShowingEnabled(enabled); }

bool CertificateManagerImpl::addApprovalListener(utils::CallbackList::Function callback, void* context) {
  return dialog_->listeners().add(callback, context);
}

void CertificateManagerImpl::removeApprovalListener(utils::CallbackList::Function callback, void* context) {
  dialog_->listeners().remove(callback, context);
}

CertificateManager* createCertificateManager(utils::IHeap* heap, video::DeviceManager* deviceManager) {
  void* block = heap->allocate(sizeof(CertificateManagerImpl), alignof(CertificateManagerImpl));
  FATAL_ASSERT(block != nullptr);
  return new (block) CertificateManagerImpl(heap, deviceManager);
}

void destroyCertificateManager(CertificateManager* manager) {
  if (manager == nullptr) return;
  auto* impl = static_cast<CertificateManagerImpl*>(manager);
  // Read before the destructor runs: the member is gone afterwards, yet the block must go back to
  // this heap.
  utils::IHeap* heap = impl->heap();
  impl->~CertificateManagerImpl();
  heap->deallocate(impl);
}

}  // namespace app
