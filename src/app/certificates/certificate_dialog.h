#pragma once

#include <cstdint>
#include <memory>

#include "app/certificates/certificate_dialog_data_source.h"
#include "foundation/utils/callback_list.h"
#include "ui/core/dialog/ui_dialog.h"

class UITableView;

namespace video {
class DeviceManager;
struct DeviceEvent;
}  // namespace video

namespace app {

// "Certificate approval": lists the pending certificate requests of the device manager with a
// trust toggle each. Done approves the ticked ones and drops the rest; closing drops them all.
// Main thread only; held by a shared pointer.
class CertificateDialog : public UIDialog {
 public:
  static constexpr float kWidth = 500.0f;
  static constexpr float kHeight = 500.0f;
  static constexpr float kIntroHeight = 100.0f;

  explicit CertificateDialog(video::DeviceManager* deviceManager);
  ~CertificateDialog() override;

  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidDisappear() override;
  void buildContent(std::shared_ptr<UIView>& contentView) override;
  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override;

  // Enabling shows the dialog when requests wait and it is not shown yet.
  void setShowingEnabled(bool enabled);
  // The rows of a batch of device events; shows the dialog as setShowingEnabled says.
  void handleDeviceEvents(const video::DeviceEvent* events, uint32_t count);
  // Done: approves the trusted rows and tells the listeners when any was approved.
  void confirm();
  // Closing: drops every request.
  void cancel();
  // Stops listening to the device manager, which may go before the views release the dialog.
  void detach();

  utils::CallbackList& listeners() { return listeners_; }
  CertificateDialogDataSource& dataSource() { return *dataSource_; }
  const std::shared_ptr<UITableView>& tableView() const { return tableView_; }
  bool isShown() const { return shown_ != 0; }
  bool isShowingEnabled() const { return enabled_ != 0; }

 private:
  static void onDeviceEvents(void* context, const video::DeviceEvent* events, uint32_t count);
  void showIfWaiting();
  void reloadTable();

  video::DeviceManager* deviceManager_;
  std::unique_ptr<CertificateDialogDataSource> dataSource_;
  std::shared_ptr<UITableView> tableView_;
  uint8_t shown_ = 0;
  uint8_t enabled_ = 0;
  uint8_t answered_ = 0;
  utils::CallbackList listeners_;
};

}  // namespace app
