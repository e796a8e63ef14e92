/*
 * Declares the concrete manager, which pairs the heap its memory came from with a shared dialog.
 * The heap pointer is kept so that the destroy function can hand the block back without being told
 * the heap again.
 */
#pragma once

#include <memory>

#include "app/certificates/certificate_manager.h"

namespace app {

class CertificateDialog;

class CertificateManagerImpl final : public CertificateManager {
 public:
  CertificateManagerImpl(utils::IHeap* heap, video::DeviceManager* deviceManager);
  ~CertificateManagerImpl() override;

  void showPending(bool enabled) override;
  bool addApprovalListener(utils::CallbackList::Function callback, void* context) override;
  void removeApprovalListener(utils::CallbackList::Function callback, void* context) override;

  utils::IHeap* heap() const { return heap_; }
  const std::shared_ptr<CertificateDialog>& dialog() const { return dialog_; }

 private:
  utils::IHeap* heap_;
  std::shared_ptr<CertificateDialog> dialog_;
};

}  // namespace app
