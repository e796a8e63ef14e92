#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/controller/ui_view_controller.h"
#include "ui/popover_delegate.h"
#include "ui/table_view_data_source.h"
#include "ui/table_view_delegate.h"

class UIButton;
class UIPopoverController;
class UITableView;
class UIView;

namespace app {

struct ExportListEvent;
class SessionExportsDataProvider;
class SharingPanel;

// The content of the sharing popover: the sharing actions the workspace allows ("Save
// snapshots", "Export video") and the site's export jobs with their progress and a button per
// job. Made each time the popover opens and held by it; finds out once whether a mail client is
// there. Main thread only.
class SharingController : public UIViewController,
                          public IUIPopoverDelegate,
                          public IUITableViewDataSource,
                          public IUITableViewDelegate {
 public:
  static constexpr float kWidth = 320.0f;
  static constexpr float kMaxHeight = 500.0f;
  static constexpr float kRowHeight = 40.0f;
  static constexpr float kJobRowHeight = 60.0f;
  static constexpr float kMinimumPopoverHeight = 200.0f;

  SharingController(SharingPanel* panel, SessionExportsDataProvider* const* exportsProvider, uint16_t actionFlags);
  ~SharingController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidAppear() override;

  // IUITableViewDataSource
  uint64_t numberOfRowsInSection(uint64_t section) override;
  void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index, bool heightChanged) override;
  void createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) override;
  // IUITableViewDelegate
  float heightForRow(uint64_t index) override { return kJobRowHeight; }

  void onExportItemAction(uint64_t row);
  void onCancelExportItem(uint64_t row);
  void onClearExports();
  void openSnapshotDialog();
  void openExportDialog();
  void onExportsChanged(const ExportListEvent& event);
  // The panel goes: the controller forgets it and its list.
  void detachPanel();
  // The panel's list changed while the popover is open.
  void exportsProviderChanged(SessionExportsDataProvider* previous);

  // The height the view takes for the current actions and jobs.
  float contentHeight() const;
  uint8_t mailClientAvailable() const { return mailClientAvailable_; }
  UIView* sectionView() const { return sectionView_.get(); }
  UITableView* tableView() const { return tableView_.get(); }
  UIView* snapshotRow() const { return snapshotRow_.get(); }
  UIView* exportRow() const { return exportRow_.get(); }
  UIButton* clearButton() const { return clearButton_.get(); }

 private:
  static void onListEvent(void* context, const ExportListEvent& event);
  SessionExportsDataProvider* provider() const { return exportsProvider_ ? *exportsProvider_ : nullptr; }
  // Registers the change handler with the current list (again only when the list changed).
  void listen();
  void updateSize();
  void reloadFrom(uint64_t first);

  uint16_t actionFlags_;
  uint8_t mailClientAvailable_ = 0;
  SharingPanel* panel_;                                  // not owned; null once it went
  SessionExportsDataProvider* const* exportsProvider_;  // the panel's member
  SessionExportsDataProvider* registered_ = nullptr;    // the list the handler is registered with
  std::shared_ptr<UIView> sectionView_;
  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<UIView> snapshotRow_;
  std::shared_ptr<UIView> exportRow_;
  std::shared_ptr<UIButton> clearButton_;
  std::shared_ptr<SharingController*> link_;  // cells reach the controller through it
};

// Opens the sharing popover above source (the panel's button); nothing while the panel has no
// export-job list. Returns the popover's content, or null.
std::shared_ptr<SharingController> showSharingPopover(SharingPanel* panel, UIView* source);

}  // namespace app
