#pragma once

#include <memory>

#include "app/session/snapshot_view.h"

class UIDropDownList;
class UILabel;

namespace app {

class SharingControllerExports;

// A tile of the video export dialog: the snapshot tile with the list of the export sources the
// pane's device offers, a mark of the chosen source's state and a message over the picture.
// Main thread only; pooled by the dialog's grid.
class SnapshotViewExport final : public SnapshotView {
 public:
  explicit SnapshotViewExport(SharingControllerExports* dialog);
  ~SnapshotViewExport() override;

  void addSourceItem(const char16_t* text);
  void selectSourceItem(uint32_t index);
  // Null hides the message.
  void setMessage(const char16_t* text);
  void onSourceChosen(const std::shared_ptr<UIView>& item);
  // The dialog goes before its pooled tiles.
  void detachDialog() { dialog_ = nullptr; }

  UIView* stateMark() const { return stateMark_.get(); }
  UIDropDownList* sourceList() const { return sourceList_.get(); }
  UILabel* messageLabel() const { return messageLabel_.get(); }

 private:
  std::shared_ptr<UIView> stateMark_;
  std::shared_ptr<UIDropDownList> sourceList_;
  std::shared_ptr<UILabel> messageLabel_;
  SharingControllerExports* dialog_;  // not owned
};

}  // namespace app
