/*
 * Collects the certificate requests that the device manager reports and lets the user approve or
 * drop them in a table. An accepted event becomes a row in the data source, and the dialog opens
 * itself once showing is enabled, it is not up yet and a row waits. Confirming and cancelling both
 * empty the rows through the data source, which passes the outcome to the device manager. detach()
 * must run while the device manager still exists, because it unregisters the listener there.
 */
#include "app/certificates/certificate_dialog.h"

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/tableview.h"
#include "video/device/device_manager.h"

namespace app {

namespace {

constexpr uint32_t DIALOG_KIND = 1;
constexpr uint32_t TEXT_TITLE = 48;
constexpr uint32_t TEXT_DONE = 60;
constexpr uint32_t TEXT_INTRO = 47;
constexpr float INTRO_MARGIN = 10.0f;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

}  // namespace

CertificateDialog::CertificateDialog(video::DeviceManager* deviceManager)
    : UIDialog(UISize{kWidth, kHeight}, DDB_OK, DIALOG_KIND, nullptr, 0),
      deviceManager_(deviceManager),
      dataSource_(std::make_unique<CertificateDialogDataSource>(deviceManager)) {
  setTitle(text(TEXT_TITLE));
  // detach() must pass the same function and context to remove this listener.
  deviceManager_->addListener(&CertificateDialog::onDeviceEvents, this);
  setConfirmCallback([this](UIDialog*, AnyData*) { confirm(); });
  setCancelCallback([this](UIDialog*, AnyData*) { cancel(); });
}

CertificateDialog::~CertificateDialog() {
  detach();
  // The table is shared and can outlive the dialog, but it was given the data source as a plain
  // pointer, which dies with this object.
  if (tableView_) {
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
  }
}

void CertificateDialog::detach() {
  // A null manager marks the dialog as detached, so the destructor can call this again after an
  // explicit detach().
  if (deviceManager_ == nullptr) return;
  deviceManager_->removeListener(&CertificateDialog::onDeviceEvents, this);
  deviceManager_ = nullptr;
  dataSource_->detach();
}

void CertificateDialog::viewWillAppear(UIViewController* other, AnyData* data) {
  shown_ = 1;
  answered_ = 0;
  UIDialog::viewWillAppear(other, data);
  reloadTable();
}

void CertificateDialog::viewDidDisappear() {
  UIDialog::viewDidDisappear();
  // Cleared before showIfWaiting(), which returns at once while the flag is set.
  shown_ = 0;
  // A request that came while the answered dialog went is offered no second time by the manager.
  // Closed from outside, the dialog waits for the next showing.
  if (answered_ && deviceManager_ != nullptr) showIfWaiting();
}

void CertificateDialog::buildContent(std::shared_ptr<UIView>& contentView) {
  tableView_ = std::make_shared<UITableView>(UIPoint{0.0f, 0.0f}, *contentView->getSize());
  tableView_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed |
                                  UIView::AR_BottomFixed);
  tableView_->setDataSource(dataSource_.get());
  tableView_->setDelegate(dataSource_.get());
  contentView->addSubview(tableView_);
  setButtonTitle(DDB_OK, text(TEXT_DONE));
}

void CertificateDialog::createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) {
  auto intro = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{contentSize->width, kIntroHeight});
  auto label = std::make_shared<UILabel>(UIPoint{INTRO_MARGIN, 0.0f},
                                         UISize{contentSize->width - 2.0f * INTRO_MARGIN, kIntroHeight},
                                         text(TEXT_INTRO));
  label->setWordWrap(true);
  // White on the header's colour, as every dialog's header text.
  label->setTextColor(UIStyle::WHITE);
  label->setVerticalAlignment(2);
  intro->addSubview(label);
  *out = intro;
}

void CertificateDialog::setShowingEnabled(bool enabled) {
  // Disabling does not close a dialog that is already up; it keeps later requests from opening one
  // while their rows go on collecting.
  enabled_ = enabled ? 1 : 0;
  if (enabled) showIfWaiting();
}

void CertificateDialog::onDeviceEvents(void* context, const video::DeviceEvent* events, uint32_t count) {
  static_cast<CertificateDialog*>(context)->handleDeviceEvents(events, count);
}

void CertificateDialog::handleDeviceEvents(const video::DeviceEvent* events, uint32_t count) {
  bool added = false;
  for (uint32_t i = 0; i < count; ++i) {
    const video::DeviceEvent& event = events[i];
    if (event.kind != video::DE_CertificateRequested) continue;
    if (!dataSource_->append(event.payload.certificate.request, event.device,
                             event.payload.certificate.flag != 0)) {
      continue;  // no room: the request stays with the manager and goes with the next discard
    }
    if (tableView_) {
      // The update opens at the first accepted row, so a batch without one opens none. With 2 rows
      // present and 2 requests accepted, rows 2 and 3 are inserted inside one update.
      if (!added) tableView_->beginUpdates();
      tableView_->insertRow(dataSource_->size() - 1, UITableView::RA_None);
    }
    added = true;
  }
  if (!added) return;
  if (tableView_) tableView_->endUpdates();
  showIfWaiting();
}

void CertificateDialog::confirm() {
  // Set before dismiss(), since viewDidDisappear() reopens the dialog for newly arrived requests
  // only when it was answered.
  answered_ = 1;
  const uint32_t approved = dataSource_->approveTrusted();
  reloadTable();
  // The argument points at a local variable, so a listener has to copy the number during the call.
  // With 3 rows and 2 ticked it reads 2.
  if (approved > 0) listeners_.dispatch(&approved);
  dismiss({});
}

// Unlike confirm(), this neither dismisses the dialog nor tells the listeners.
void CertificateDialog::cancel() {
  answered_ = 1;
  dataSource_->discardAll();
  reloadTable();
}

void CertificateDialog::showIfWaiting() {
  if (shown_ || !enabled_ || dataSource_->size() == 0) return;
  show(nullptr);
}

void CertificateDialog::reloadTable() {
  if (tableView_) tableView_->reloadData();
}

}  // namespace app
