#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/session/export_delegate.h"
#include "app/session/sharing_controller_base.h"
#include "ui/toggle_button_group.h"

class UIButton;
class UILabel;
class UIModalFlyout;
class UIToggleButton;

namespace video {
class DeviceExportManager;
}

namespace app {

class SnapshotViewExport;
class UIDateTimeField;

// The video export dialog: exports one time range (a defined span, or minutes around each pane's
// playback time) of every selected pane's camera into a local folder, or lets the devices upload
// it to one of their FTP or Dropbox accounts. Main thread only; made by the sharing popover, it
// is the export delegate of the panes' sessions while it lives.
class SharingControllerExports final : public SharingControllerBase, public IExportDelegate {
 public:
  enum : uint32_t { T_Local = 0, T_Ftp = 1, T_Dropbox = 2, T_Count = 3 };
  static constexpr uint32_t kEpochOffset = 946684800;  // seconds from 1970 to 2000-01-01
  static constexpr uint32_t kDefaultSpanMinutes = 5;

  SharingControllerExports(SharingSettings* settings, ISharingSessionSource* context, const char* siteDataFolder,
                           io::IOManager* ioManager, video::DeviceExportManager* exportManager);
  ~SharingControllerExports() override;

  void buildOptionsView() override;
  void updateActionButton() override { updateOKButton(); }
  void openTargetFolder() override;
  bool perform() override;
  void selectTargetFolder() override;
  void makeSnapshotView(std::shared_ptr<SnapshotView>* out) override;
  void configureTile(UIView* tileView, int32_t tileId) override;

  void onExportEvent(const ExportAccountEvent& event, video::Device* device) override;

  void refreshSources(size_t index);
  void refreshAllSources();
  void updateOKButton();
  void onRangeModeChanged();
  bool onStartChanged(uint64_t time);
  bool onEndChanged(uint64_t time);
  void onMinutesBeforeChanged(int32_t minutes);
  void onMinutesAfterChanged(int32_t minutes);
  void showTargetMenu();
  void onTargetPicked(const UIView* row);
  // The tile of the id picked the entry at position in its list.
  void chooseSource(int32_t tileId, uint32_t position);

  // The export target of the settings: 0 local, 1 FTP, 2 Dropbox.
  uint32_t target() const;
  uint32_t rangeStart() const { return rangeStart_; }
  uint32_t rangeEnd() const { return rangeEnd_; }
  // The default span: the timeline's selection, else the five minutes up to now.
  void defaultRange();
  // The relative span of the item; false when the pane showed no frame.
  bool relativeSpan(const SnapshotItem& item, uint32_t* start, uint32_t* end) const;
  // Local time now as seconds since 2000-01-01, the minutes moved by minuteOffset.
  static uint32_t localSecondsNow(int32_t minuteOffset);

  UIView* spanPanel() const { return spanPanel_.get(); }
  UIView* relativePanel() const { return relativePanel_.get(); }
  UILabel* playbackTimeLabel() const { return playbackTimeLabel_.get(); }
  UILabel* directoryLabel() const { return directoryLabel_.get(); }
  UIButton* directoryButton() const { return directoryButton_.get(); }
  UIButton* targetButton() const { return targetButton_.get(); }
  UIToggleButton* spanToggle() const { return spanToggle_.get(); }
  UIToggleButton* relativeToggle() const { return relativeToggle_.get(); }
  UIDateTimeField* startField() const { return startField_.get(); }
  UIDateTimeField* endField() const { return endField_.get(); }
  UIView* minutesBefore() const { return minutesBefore_.get(); }
  UIView* minutesAfter() const { return minutesAfter_.get(); }
  std::shared_ptr<UIModalFlyout> targetMenu() const { return targetMenu_; }

 private:
  // The mode of the checked range toggle: 0 span, 1 relative.
  uint32_t rangeMode() const;
  void setDirectoryShown(bool shown);
  void releaseDelegates();

  UIToggleButtonGroup rangeModeGroup_;
  video::DeviceExportManager* exportManager_;
  const char16_t* targetNames_[T_Count] = {};
  std::shared_ptr<UIView> spanPanel_;
  std::shared_ptr<UIView> relativePanel_;
  std::shared_ptr<UILabel> playbackTimeLabel_;
  std::shared_ptr<UILabel> directoryLabel_;
  std::shared_ptr<UIButton> directoryButton_;
  uint32_t rangeStart_ = 0;
  uint32_t rangeEnd_ = 0;
  std::shared_ptr<UIButton> targetButton_;
  std::shared_ptr<UIToggleButton> spanToggle_;
  std::shared_ptr<UIToggleButton> relativeToggle_;
  std::shared_ptr<UIDateTimeField> startField_;
  std::shared_ptr<UIDateTimeField> endField_;
  std::shared_ptr<UIView> minutesBefore_;
  std::shared_ptr<UIView> minutesAfter_;
  std::shared_ptr<UIModalFlyout> targetMenu_;
  bool menuOpen_ = false;
  std::vector<std::weak_ptr<SnapshotViewExport>> tiles_;
};

}  // namespace app
