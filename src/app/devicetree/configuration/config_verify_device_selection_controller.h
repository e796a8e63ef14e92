#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/devicetree/configuration/i_config_page.h"
#include "foundation/utils/callback_list.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/table_view_data_source.h"
#include "ui/table_view_delegate.h"

class IConfigPageHost;
class UIAuthenticationDialog;
class UILabel;
class UITableView;

namespace app {
struct AppServices;
}
namespace cfg {
class NetworkConfig;
struct DeviceConfigRecord;
}  // namespace cfg

// The page that checks the chosen or edited devices with the network configuration workflow:
// one row per device with its state, a log-on for a device that asks for one, a retry for one
// that cannot be reached, and every device that passes handed to the tree data model at once (a
// new device per video line, an edited one updated). When all passed the list gives way to a
// large mark. Main thread only; pushed by the selection page and the property pages.
class ConfigVerifyDeviceSelectionController : public UIViewController,
                                              public IConfigPage,
                                              public IUITableViewDataSource,
                                              public IUITableViewDelegate {
 public:
  struct Entry {
    uint32_t targetId;
    uint32_t state;
    uint32_t detail;
  };

  static constexpr float kWidth = 300.0f;
  static constexpr float kHeight = 600.0f;
  static constexpr float kFadeSeconds = 0.25f;
  static constexpr uint32_t kMarkIcon = 5;
  static constexpr uint32_t kMarkFontClass = 5;
  static constexpr size_t kMaxUserBytes = 20;
  static constexpr size_t kMaxPasswordBytes = 44;

  ConfigVerifyDeviceSelectionController(IConfigPageHost* host, app::AppServices* services);
  ~ConfigVerifyDeviceSelectionController() override;

  void setCheckDuplicates(bool check) { checkDuplicates_ = check; }
  bool checkDuplicates() const { return checkDuplicates_; }

  // IConfigPage.
  void begin(ConfigContext& context) override;
  void commit(ConfigContext& context) override;
  void cancel(ConfigContext& context) override;
  const char16_t* getDescription() override;

  // UIViewController.
  void loadView(std::shared_ptr<UIView>* out) override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidUnload() override;

  // IUITableViewDataSource.
  uint64_t numberOfRowsInSection(uint64_t section) override;
  void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index, bool heightChanged) override;
  void createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) override;
  // IUITableViewDelegate.
  float heightForRow(uint64_t) override;

  // What a row tap does for the target in that state.
  void onRowTapped(int32_t targetId, uint32_t state);
  // The certificate manager's approvals: every device not yet passed is tried again.
  void onCertificatesApproved(uint32_t count);

  const std::vector<Entry>& entries() const { return entries_; }
  bool hadProblems() const { return hadProblems_; }
  bool isRunning() const { return networkCfg_ != nullptr; }
  UITableView* tableView() const { return table_.get(); }
  UILabel* summaryMark() const { return summary_.get(); }
  std::shared_ptr<UIAuthenticationDialog> logOnDialog() const { return dialog_.lock(); }

 private:
  static void onNetworkEvent(void* context, cfg::NetworkConfig* config, uint32_t event, uint32_t targetId);
  static void onApproval(void* context, const void* count, const utils::CallbackList::Entry& entry);
  void handleEvent(uint32_t event, uint32_t targetId);
  void completeTarget(Entry& entry, cfg::DeviceConfigRecord& record);
  void summarize();
  void stopWorkflow();
  void askLogOn(uint32_t targetId);
  cfg::DeviceConfigRecord* recordOf(uint32_t targetId) const;

  IConfigPageHost* host_;
  app::AppServices* services_;
  ConfigContext* context_ = nullptr;
  cfg::NetworkConfig* networkCfg_ = nullptr;
  std::shared_ptr<UITableView> table_;
  std::shared_ptr<UILabel> summary_;
  bool hadProblems_ = false;
  std::vector<Entry> entries_;
  bool checkDuplicates_ = true;
  bool listening_ = false;
  std::weak_ptr<UIAuthenticationDialog> dialog_;
};
