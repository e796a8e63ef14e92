/*
 * Lifts a video pane out of the wall into a full-size container, animates it there, and later
 * returns it to its old cells. loadView has to run first, since appearing moves the pane into the
 * container it makes. The wall's layout flag stays off between appearing and disappearing. Each
 * change of parent carries the pane's position through window coordinates, so it does not jump.
 */
#include "app/session/video_control_fs_view_controller.h"

#include "app/session/ui_video_wall.h"
#include "app/video/ui_video_control.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_easing.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace app {

namespace {

constexpr uint32_t kAnimationOptions = 10;

// Equal edges pass, while the initial {0, 0, -1, -1} fails, so coordinates that were never filled
// in trip the assert.
bool validCells(const UIGridCellRect& cells) { return cells.right >= cells.left && cells.bottom >= cells.top; }

}  // namespace

VideoControlFSViewController::VideoControlFSViewController(const std::shared_ptr<UIVideoControl>& pane,
                                                           UIVideoWall* wall)
    : fsView_(pane), wall_(wall) {}

VideoControlFSViewController::~VideoControlFSViewController() = default;

void VideoControlFSViewController::loadView(std::shared_ptr<UIView>* out) {
  UISize size{0.0f, 0.0f};
  IUIViewManager* manager = UIViewManager::instance();
  if (std::shared_ptr<UIView> layer = manager ? manager->getContentLayer() : nullptr) size = *layer->getSize();
  containerView_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, size);
  containerView_->setDebugName("videoc0-0#UIView");
  containerView_->setAutoresizingMask(15);
  *out = containerView_;
}

void VideoControlFSViewController::viewWillAppear(UIViewController*, AnyData*) {
  wall_->setLayoutFlag(false);
  // The cells must be read while the pane is still in the wall.
  wall_->getCellRectOfView(&oldGridCoords_, fsView_.get());
  FATAL_ASSERT_MSG(validCells(oldGridCoords_), "oldGridCoords_.valid()");
  UIPoint window;
  fsView_->getParentView()->convertToWindow(&window, *fsView_->getPosition());
  fsView_->removeFromParent(false);
  containerView_->addSubview(fsView_);
  UIPoint origin;
  containerView_->convertFromWindow(&origin, window);
  fsView_->setPosition(origin);
  const UISize size = *containerView_->getSize();
  // The animation keeps its own reference to the pane and a copy of the size.
  std::shared_ptr<UIVideoControl> pane = fsView_;
  UIAnimation::animate(
      UIAnimation::manager(), kDuration,
      [pane, size](UIAnimationController*) {
        pane->setPosition({0.0f, 0.0f});
        pane->setSize(size);
      },
      {}, UIEasing::cubicInOut, kAnimationOptions, this);
  fsView_->setAutoresizingMask(15);
}

void VideoControlFSViewController::viewWillDisappear(UIViewController*) {
  FATAL_ASSERT_MSG(fsView_->getParentView() == containerView_.get(), "fsView_->getParentView() == containerView_.get()");
  UIPoint window;
  containerView_->convertToWindow(&window, *fsView_->getPosition());
  fsView_->removeFromParent(false);
  wall_->addItem(fsView_, oldGridCoords_);
  wall_->setSelectedItem(fsView_.get());
  // addItem has given the pane a new parent, so the conversion must ask for it afresh.
  UIPoint inWall;
  fsView_->getParentView()->convertFromWindow(&inWall, window);
  fsView_->setPosition(inWall);
  wall_->setLayoutFlag(true);
}

}  // namespace app
