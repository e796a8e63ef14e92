/*
 * Sets up a session workspace view in the constructor and takes it apart again in the destructor.
 * Loading the view comes first, since the layout, the favorite and the editing mode are then
 * applied to it through the controller. A few animation steps between two layouts bring the screen
 * to rest before it is shown.
 */
#include "workspace_view_scene.h"

#include <memory>

#include "app/favorites/favorite_manager.h"
#include "app/favorites/ui_favorite_panel.h"
#include "app/platform/app_services.h"
#include "app/session/session_workspace_context.h"
#include "app/session/session_workspace_view_controller.h"
#include "foundation/utils/heap.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/style/ui_style.h"
#include "ui/grid_layout.h"

namespace {

// Centres the 800 wide view: (1024 - 800) / 2 = 112.
constexpr float kViewLeft = 112.0f;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// Owns the workspace view's controller and what it works on, and takes the view out before
// they go.
class WorkspaceViewScene final : public UIView {
 public:
  WorkspaceViewScene() : UIView({0, 0}, {1024, 600}) {
    setBackgroundColor(palette(17));
    services_.heap = utils::defaultHeap();
    context_ = std::make_unique<app::SessionWorkspaceContext>(&services_);
    controller_ = std::make_shared<app::SessionWorkspaceViewController>(&services_, context_.get());
    controller_->loadViewIfNeeded(&view_);
    view_->setPosition({kViewLeft, 0.0f});
    addSubview(view_);
    controller_->viewWillAppear(nullptr, nullptr);

    GridLayout cells;
    for (const UIGridCellRect& cell : {UIGridCellRect{0, 0, 0, 0}, UIGridCellRect{1, 0, 1, 0},
                                       UIGridCellRect{0, 1, 0, 1}, UIGridCellRect{1, 1, 1, 1}}) {
      cells.push_back(cell);
    }
    controller_->applyLayout(&cells);
    cells.destroy();

    favorites_.addFavorite(u"Entrance");
    controller_->favoritePanel()->setFavoriteManager(&favorites_);
    controller_->favoritePanel()->applyFavorite(favorites_.handleAt(0));
    // Comes after the favorite is applied, so that the panel takes the panes as changed since
    // then.
    controller_->favoritePanel()->onPanesChanged();

    controller_->setEditing(true, false);
    updateLayout(true);
    for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(1.0f);
    updateLayout(false);
  }
  // The order matters: animations stop first, the panel lets go of the favorites while they still
  // exist, and the view leaves the tree before the controller unloads it. The controller goes
  // before the context whose pointer it was given.
  ~WorkspaceViewScene() override {
    UIAnimation::manager()->cancelAll();
    controller_->viewWillDisappear(nullptr);
    controller_->favoritePanel()->setFavoriteManager(nullptr);
    view_->removeFromParent(true);
    view_.reset();
    controller_->unloadView();
    controller_.reset();
    context_.reset();
  }

 private:
  app::AppServices services_;
  std::unique_ptr<app::SessionWorkspaceContext> context_;
  std::shared_ptr<app::SessionWorkspaceViewController> controller_;
  std::shared_ptr<UIView> view_;
  FavoriteManager favorites_;
};

}  // namespace

std::shared_ptr<UIView> makeWorkspaceViewScene() { return std::make_shared<WorkspaceViewScene>(); }
