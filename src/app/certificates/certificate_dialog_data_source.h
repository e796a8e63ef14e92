#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/certificates/pending_certificate.h"
#include "foundation/utils/inline_vector.h"
#include "ui/table_view_data_source.h"
#include "ui/table_view_delegate.h"

namespace video {
class DeviceManager;
}

namespace app {

// The rows of the approval dialog: one per pending certificate request. Main thread only.
class CertificateDialogDataSource : public IUITableViewDataSource, public IUITableViewDelegate {
 public:
  static constexpr float kRowHeight = 80.0f;
  static constexpr size_t kMaxCertificateText = 4096;

  explicit CertificateDialogDataSource(video::DeviceManager* deviceManager) : deviceManager_(deviceManager) {}

  // Changed certificates start untrusted, new ones trusted; false when no row could be added.
  bool append(video::CertificateRequest* request, video::Device* device, bool changed);
  // Approves the trusted rows, drops every other request and empties the rows; the number approved.
  uint32_t approveTrusted();
  // Drops every request and empties the rows.
  void discardAll();
  void setTrusted(uint64_t row, bool trusted);
  // The device manager goes: rows are only emptied from now on.
  void detach() { deviceManager_ = nullptr; }

  size_t size() const { return pending_.size(); }
  const PendingCertificate& at(size_t row) const { return pending_[row]; }

  // The request's URL without user name and password.
  static std::u16string addressText(const char* url);
  // The certificate text of a kind 1 request, at most kMaxCertificateText units; empty otherwise.
  static std::u16string certificateText(const video::CertificateRequest& request);

  uint64_t numberOfRowsInSection(uint64_t section) override { return pending_.size(); }
  void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index,
                  bool heightChanged) override;
  void createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) override;
  float heightForRow(uint64_t index) override { return kRowHeight; }

 private:
  utils::InlineVector<PendingCertificate, 128> pending_;
  video::DeviceManager* deviceManager_;
};

}  // namespace app
