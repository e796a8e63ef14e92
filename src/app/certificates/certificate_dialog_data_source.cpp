/*
 * Holds the pending certificate requests as table rows and carries the user's decision to the
 * device manager. Rows refer to their requests by pointer, so they are emptied whenever the
 * manager discards the requests through this class. Cells are filled from the rows, and their
 * toggles write the trust flag back.
 */
#include "app/certificates/certificate_dialog_data_source.h"

#include <cstring>

#include "app/certificates/certificate_dialog_cell.h"
#include "foundation/utils/text_conversion.h"
#include "ui/tableview.h"
#include "video/device/device_manager.h"

namespace app {

bool CertificateDialogDataSource::append(video::CertificateRequest* request, video::Device* device, bool changed) {
  return pending_.push_back(PendingCertificate{request, device, static_cast<uint8_t>(changed ? 1 : 0),
                                        static_cast<uint8_t>(changed ? 0 : 1)});
}

uint32_t CertificateDialogDataSource::approveTrusted() {
  uint32_t approved = 0;
  // After detach() the loop approves nothing and the result is 0, yet the rows are still emptied
  // below.
  for (size_t i = 0; deviceManager_ != nullptr && i < pending_.size(); ++i) {
    if (!pending_[i].trusted) continue;
    deviceManager_->approveCertificate(pending_[i].request);
    ++approved;
  }
  // Has to follow the approvals, as it drops whatever is left. With trust flags 1, 0, 1 two
  // requests are approved, the middle one is dropped and 2 is returned.
  discardAll();
  return approved;
}

void CertificateDialogDataSource::discardAll() {
  if (deviceManager_) deviceManager_->discardPendingCertificates();
  pending_.clear();
}

void CertificateDialogDataSource::setTrusted(uint64_t row, bool trusted) {
  // The row number comes from a cell and may be out of date once the rows were emptied, so one out
  // of range is ignored.
  if (row < pending_.size()) pending_[row].trusted = trusted ? 1 : 0;
}

std::u16string CertificateDialogDataSource::addressText(const char* url) {
  std::string text(url, strnlen(url, sizeof(video::CertificateRequest::url)));
  const size_t schemeEnd = text.find("://");
  const size_t hostStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  const size_t pathStart = text.find_first_of("/?#", hostStart);
  // Searching back from the path keeps an @ inside the path out of it: for user:pw@host/a@b the
  // path starts at 12, the @ is found at 7, and erasing 8 characters leaves host/a@b.
  const size_t at = text.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
  if (at != std::string::npos && at >= hostStart) text.erase(hostStart, at + 1 - hostStart);
  // UTF-8 never needs more UTF-16 units than it has bytes, so one extra unit leaves room for the
  // terminator.
  std::u16string out(text.size() + 1, u'\0');
  utils::utf8ToWide(text.c_str(), out.data(), out.size());
  out.resize(utils::wideLength(out.c_str()));
  return out;
}

std::u16string CertificateDialogDataSource::certificateText(const video::CertificateRequest& request) {
  if (request.kind != 1 || request.certificate.empty()) return {};
  std::u16string out(kMaxCertificateText, u'\0');
  const uint64_t bytes = utils::utf8ToUtf16(reinterpret_cast<const char*>(request.certificate.data()),
                                            request.certificate.size(), out.data(),
                                            out.size() * sizeof(char16_t), nullptr);
  // The converter's result is used as a byte count, so 10 bytes make 5 units; zero units at the
  // end are then stripped.
  out.resize(bytes / sizeof(char16_t));
  while (!out.empty() && out.back() == u'\0') out.pop_back();
  return out;
}

void CertificateDialogDataSource::cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table,
                                             uint64_t index, bool) {
  table->dequeueReusableCell(out, 0);
  // The cast relies on createCell() making no other cell type.
  auto* cell = static_cast<CertificateDialogCell*>(out.get());
  const PendingCertificate& row = pending_[index];
  cell->setRow(index);
  cell->setAddress(addressText(row.request->url));
  cell->setCertificateText(certificateText(*row.request));
  cell->setChanged(row.changed != 0);
  cell->setTrusted(row.trusted != 0);
  cell->onToggle = [this](uint64_t r, bool trusted) { setTrusted(r, trusted); };
}

void CertificateDialogDataSource::createCell(std::shared_ptr<UITableViewCell>& out, uint32_t) {
  out = std::make_shared<CertificateDialogCell>();
}

}  // namespace app
