#pragma once

#include <cstdint>
#include <memory>

#include "app/session/camera_open_options.h"
#include "app/video/camera_key.h"
#include "foundation/utils/callback.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/grid.h"
#include "ui/grid_layout.h"
#include "ui/map/map_view_geometry.h"

class UIButton;
class UIFavoritePanel;
struct UIDragAndDropData;

namespace app {

struct AppServices;
class SessionWorkspaceContext;
class SiteSessionData;
class UIGridLayoutPanel;
class UIVideoControl;
class UIVideoWall;
class VideoControlFSViewController;

// The main area of the session screen: the video wall, above it the favorite panel and the grid
// layout panel, the "Done" button that ends the layout editing, and one pane shown full screen.
// It turns drops of cameras and map locations into panes, keeps one pane focused, tells the
// favorite panel when the panes change, and stores the wall as the site's "Last session". The
// wall and the favorite panel are made once and kept across unloads of the view. Main thread
// only; held by a shared pointer.
class SessionWorkspaceViewController : public UIViewController {
 public:

  // The new editing state, when the user starts or ends the layout editing.
  utils::Callback<void(bool editing)> editingChanged;

  // The services and the context are not owned and outlive the controller.
  SessionWorkspaceViewController(AppServices* services, SessionWorkspaceContext* context);
  ~SessionWorkspaceViewController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewWillDisappear(UIViewController* other) override;

  void openSite(SiteSessionData* session);
  void saveLastSession(SiteSessionData* session);
  bool isEditing() const { return editing_; }
  void setEditing(bool editing, bool notify);
  // From the grid layout panel; null does nothing.
  void applyLayout(const GridLayout* cells);
  void applyFavorite(uint32_t handle);

  // Bound to the wall.
  bool onGridChanged(uint32_t kind, const UIGrid::Item* cell, UIGrid::Item* items, uint32_t count);
  void onPanesChanged();
  bool onPaneSelected(const UIPoint* point, const std::shared_ptr<UIView>* item);
  bool onDrop(UIDragAndDropData* data);

  // dropInfo may be null (no point). False when nothing was opened.
  bool openDevice(const VideoStreamRequest& request, const DeviceDropInfo* dropInfo);
  // point (-1, -1): a free cell. rect: the map area to show; null frames the camera pins.
  bool openMap(const UIPoint& point, const UIMapViewRectF64* rect);
  void setFullScreen(UIVideoControl* pane, bool enter);

  const std::shared_ptr<UIVideoWall>& videoWall() const { return videoWall_; }
  const std::shared_ptr<UIGridLayoutPanel>& gridLayoutPanel() const { return gridLayoutPanel_; }
  const std::shared_ptr<UIFavoritePanel>& favoritePanel() const { return favoritePanel_; }
  const std::shared_ptr<UIButton>& doneButton() const { return doneButton_; }
  std::shared_ptr<UIVideoControl> focusedPane() const { return focusedPane_.lock(); }
  SiteSessionData* session() const { return session_; }

 private:
  void makeWall();
  void bindWall();
  void showNoFreeCellHint();
  bool freeCell(UIGridCellRect* out) const;
  void markLayout();
  // Puts a pane shown full screen back into the wall.
  void leaveFullScreen();

  std::shared_ptr<UIView> view_;
  std::shared_ptr<UIVideoWall> videoWall_;
  std::shared_ptr<UIGridLayoutPanel> gridLayoutPanel_;
  AppServices* services_;
  SessionWorkspaceContext* context_;
  SiteSessionData* session_ = nullptr;
  std::weak_ptr<UIVideoControl> focusedPane_;
  // The full-screen presentation while it is shown.
  std::weak_ptr<VideoControlFSViewController> fullScreen_;
  std::shared_ptr<UIFavoritePanel> favoritePanel_;
  std::shared_ptr<UIButton> doneButton_;
  bool editing_ = false;
};

}  // namespace app
