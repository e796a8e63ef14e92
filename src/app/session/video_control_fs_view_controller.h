#pragma once

#include <memory>

#include "ui/core/controller/ui_view_controller.h"
#include "ui/grid_cell_rect.h"

namespace app {

class UIVideoControl;
class UIVideoWall;

// Shows one image pane of the wall over the whole window: the pane leaves its cells for a
// container that fills the content layer and goes back into the same cells, selected, when the
// presentation ends. Main thread only; held by a shared pointer while it is presented.
class VideoControlFSViewController : public UIViewController {
 public:
  static constexpr float kDuration = 0.25f;

  // The wall is not owned and outlives the presentation.
  VideoControlFSViewController(const std::shared_ptr<UIVideoControl>& pane, UIVideoWall* wall);
  ~VideoControlFSViewController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewWillDisappear(UIViewController* other) override;

  const std::shared_ptr<UIVideoControl>& pane() const { return fsView_; }
  const std::shared_ptr<UIView>& containerView() const { return containerView_; }
  const UIGridCellRect& oldGridCoords() const { return oldGridCoords_; }

 private:
  std::shared_ptr<UIVideoControl> fsView_;
  std::shared_ptr<UIView> containerView_;
  UIVideoWall* wall_;
  UIGridCellRect oldGridCoords_{0, 0, -1, -1};
};

}  // namespace app
