#pragma once

#include <limits.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "app/session/snapshot_item.h"
#include "ui/core/dialog/ui_dialog.h"
#include "ui/core/ui_size.h"
#include "ui/scroll_grid_view_data_source.h"

class ScrollGridView;
class SharingSettings;
class UIButton;
class UILabel;

namespace io {
class IOManager;
}

namespace app {

class ISharingSessionSource;
struct SharingSession;
class SnapshotView;

// The base of the video export and snapshot dialogs: when made it grabs the picture of every
// image pane into a JPEG in "<site data folder>/tmp", shows the pictures as selectable tiles
// beside an options column the subclass fills, and deletes the grabbed files when it goes. Main
// thread only; held by a shared pointer while it is shown.
class SharingControllerBase : public UIDialog, public ScrollGridViewDataSource {
 public:
  static constexpr UISize kDialogSize{900.0f, 700.0f};
  static constexpr uint32_t kDialogKind = 5;
  static constexpr UISize kThumbnailSize{260.0f, 230.0f};
  static constexpr UISize kTileSize{290.0f, 260.0f};
  static constexpr float kOptionsWidth = 300.0f;

  SharingControllerBase(SharingSettings* settings, ISharingSessionSource* context, const char* siteDataFolder,
                        io::IOManager* ioManager);
  ~SharingControllerBase() override;

  // UIDialog
  void buildContent(std::shared_ptr<UIView>& contentView) override;
  uint32_t getAccessoryViewCount() override { return 1; }
  void getAccessoryView(std::shared_ptr<UIView>* out, uint32_t index) override;

  virtual void buildOptionsView() {}
  virtual void updateActionButton() {}
  virtual void openTargetFolder() {}
  // True closes the dialog.
  virtual bool perform() { return true; }
  // Kind 0: the folder alert; others nothing.
  virtual void showFolderError(uint32_t kind);
  virtual void selectTargetFolder() {}
  virtual void makeSnapshotView(std::shared_ptr<SnapshotView>* out) {}

  // ScrollGridViewDataSource
  uint32_t numberOfTiles() override { return static_cast<uint32_t>(items_.size()); }
  int32_t tileIdAtIndex(uint32_t index) override { return static_cast<int32_t>(index) + 1; }
  uint64_t indexOfTileId(int32_t tileId) override;
  void configureTile(UIView* tileView, int32_t tileId) override;
  void tileWillBeRecycled(UIView*, int32_t) override {}
  void createTileView(std::shared_ptr<UIView>& out) override;
  uint32_t maximumRows() override { return 0xFFFFFFFF; }
  uint32_t layoutMode() override { return 2; }

  void setAllSelected(bool value);
  void onTileTapped(UIView* tile);

  const std::vector<SnapshotItem>& items() const { return items_; }
  uint64_t selectedCount() const { return selectedCount_; }
  const char* tmpFolder() const { return tmpFolder_; }
  UILabel* statusLabel() const { return statusLabel_.get(); }
  ScrollGridView* gridView() const { return gridView_.get(); }
  UIView* optionsView() const { return optionsView_.get(); }
  UIButton* openFolderButton() const { return openFolderButton_.get(); }
  // The alert of the last showFolderError, while it is open.
  std::shared_ptr<UIDialog> folderAlert() const { return folderAlert_.lock(); }

  // The grab file name: "YYYY-MM-DD_hh-mm-ss_<name>.jpg" of the local time, the device name made
  // safe and cut at a character boundary so that the whole, with " (n)" when n > 0, stays within
  // 255 bytes.
  static void makeGrabFileName(char* out, size_t capacity, const struct tm& time, const char* deviceName,
                               uint32_t n);
  // The device's name in UTF-8, made safe for a file name, or "" without a device.
  static void deviceFileName(const video::Device* device, char* out, size_t capacity);

 protected:
  // The item's session while it is still one of the workspace's; null once it has gone.
  VideoSessionController* liveSession(const SnapshotItem& item) const;
  // Writes a file of the source's bytes beside existing ones: "<folder>/<name>", or with " (n)"
  // before the extension when the name is taken. False (and no file) when it cannot be written
  // or does not fit; the path taken in out.
  bool copyBeside(const char* source, const char* folder, const char* name, char* out, size_t capacity);

  char tmpFolder_[PATH_MAX] = {};
  std::vector<SnapshotItem> items_;
  float optionsInset_ = 20.0f;
  UISize optionsSize_;
  ISharingSessionSource* context_;
  SharingSettings* settings_;
  io::IOManager* ioManager_;
  uint64_t selectedCount_ = 0;
  std::shared_ptr<UILabel> statusLabel_;
  std::shared_ptr<ScrollGridView> gridView_;
  std::shared_ptr<UIView> optionsView_;
  std::shared_ptr<UIButton> openFolderButton_;
  std::shared_ptr<SharingControllerBase*> link_;  // callbacks reach the dialog through it

 private:
  void grab(const char* siteDataFolder);
  bool grabPane(const SharingSession& pane, const struct tm& time);
  void showTileState(uint64_t index);

  std::weak_ptr<UIDialog> folderAlert_;
};

}  // namespace app
