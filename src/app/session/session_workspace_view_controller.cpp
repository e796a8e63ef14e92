/*
 * Runs the workspace's wall of camera and map panes: it builds the wall with its favorites bar,
 * layout picker and edit button, and opens, replaces, focuses and enlarges panes. Requests arrive
 * through callbacks set on the context, drops on the wall and direct calls, and end in openDevice
 * or openMap, which pick a cell and attach the new pane to the context. The grid asks
 * onGridChanged before it alters its cells, and panes that are taken out give up their cameras
 * there. openMap needs the site that openSite sets; saveLastSession stores the panes and lets go
 * of that site.
 */
#include "app/session/session_workspace_view_controller.h"

#include "app/app_context.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/device_data_drag_wrapper.h"
#include "app/devicetree/tree_data.h"
#include "app/favorites/ui_favorite_panel.h"
#include "app/session/camera_pin_model.h"
#include "app/session/session_map_control.h"
#include "app/session/session_workspace_context.h"
#include "app/session/site_session_data.h"
#include "app/session/ui_grid_layout_panel.h"
#include "app/session/ui_map_camera_layer.h"
#include "app/session/ui_map_location_drag_drop_data.h"
#include "app/session/ui_video_wall.h"
#include "app/session/video_control_fs_view_controller.h"
#include "app/user_settings.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_easing.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/dropdown_list.h"
#include "ui/notificationcenter.h"
#include "video/view/view_layout.h"

namespace app {

namespace {

// The layout of the view (its root at 800 x 600).
constexpr UISize kRootSize{800.0f, 600.0f};
constexpr int32_t kRootBackground = 18;
constexpr int32_t kRootBorder = 19;
constexpr uint8_t kTopAndBottom = 12;
// With the size below, this leaves 10 free at the left, right and bottom of the 800 x 600 root: 10
// + 780 = 790 and 50 + 540 = 590. The 50 above the wall holds the favorites bar and the layout
// panel.
constexpr UIPoint kWallOrigin{10.0f, 50.0f};
constexpr UISize kWallSize{780.0f, 540.0f};
constexpr UIPoint kFavoriteOrigin{1.0f, 1.0f};
constexpr UISize kFavoriteSize{430.0f, 40.0f};
constexpr UIPoint kLayoutPanelOrigin{490.0f, 5.0f};
constexpr UISize kLayoutPanelSize{300.0f, 34.0f};
// The button ends at 740 + 50 = 790, just where the layout panel ends (490 + 300), so the two
// overlap until setEditing moves the panel aside.
constexpr UIPoint kDoneOrigin{740.0f, 1.0f};
constexpr UISize kDoneSize{50.0f, 44.0f};
constexpr uint32_t kDoneStyle = 5;
constexpr uint32_t kDoneStyleParameter = 1;
constexpr float kDoneGap = 5.0f;
constexpr uint32_t kAnimationOptions = 10;
constexpr uint32_t kDoneText = 60;
constexpr uint32_t kNoFreeCellText = 301;
constexpr uint32_t kHintKind = 0;
constexpr const char16_t* kLastSessionName = u"Last session";

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// A missing text becomes an empty string, so callers can pass the result on without a null check.
const char16_t* text(uint32_t id) {
  const char16_t* t = sys::localizedText(sys::currentLanguage(), id);
  return t ? t : u"";
}

// Null while there is no application context; callers check before they load or store layouts.
UserSettings* userSettings() {
  AppContext* context = getAppContext();
  return context ? context->userSettings : nullptr;
}

}  // namespace

SessionWorkspaceViewController::SessionWorkspaceViewController(AppServices* services,
                                                               SessionWorkspaceContext* context)
    : services_(services), context_(context) {
  // Wall and favorites panel are made here rather than in loadView, because openSite uses both
  // without checking and does not need a loaded view.
  makeWall();
  favoritePanel_ = std::make_shared<UIFavoritePanel>(kFavoriteOrigin, kFavoriteSize);
  favoritePanel_->setAutoresizingMask(7);
  // A missing point is passed on as (-1, -1), which openMap reads as "no place given" and answers
  // by looking for a free cell.
  context_->openMapRequest_ = [this](const UIPoint* point, const UIMapViewRectF64* rect) {
    openMap(point ? *point : UIPoint{-1.0f, -1.0f}, rect);
  };
}

// The callbacks hold a bare this, while the context and other owners of the wall, panel or button
// can outlive the controller. Each is emptied here so that none can call into a destroyed object;
// a callback added elsewhere in the class needs the same treatment.
SessionWorkspaceViewController::~SessionWorkspaceViewController() {
  context_->openMapRequest_ = {};
  context_->openDeviceRequest_ = {};
  context_->expandRequest_ = {};
  if (videoWall_) {
    videoWall_->setFavoriteManager(nullptr);
    videoWall_->setSessionContext(nullptr);
    videoWall_->dropCallback_ = {};
    videoWall_->setDropHandler({});
    videoWall_->setPlacementDelegate({});
    videoWall_->setSelectionDelegate({});
    videoWall_->setViewRemovedCallback({});
  }
  if (gridLayoutPanel_) {
    gridLayoutPanel_->onLayoutSelected = {};
    gridLayoutPanel_->onEditRequested = {};
  }
  if (doneButton_) doneButton_->onClick = {};
}

// The frame given here is provisional: loadView sets the wall's real position and size. Binding
// belongs to making, so a wall made again by loadView gets its delegates too.
void SessionWorkspaceViewController::makeWall() {
  videoWall_ = std::make_shared<UIVideoWall>(services_, context_, UIPoint{0.0f, 0.0f}, kRootSize);
  bindWall();
}

void SessionWorkspaceViewController::bindWall() {
  UIVideoWall* wall = videoWall_.get();
  wall->setPlacementDelegate([this](UIGrid*, uint32_t kind, const UIGrid::Item* cell, UIGrid::Item* items,
                                    uint32_t count) { return onGridChanged(kind, cell, items, count); });
  wall->setSelectionDelegate([this](UIGrid*, const UIPoint* point, const std::shared_ptr<UIView>* item) {
    return onPaneSelected(point, item);
  });
  wall->setViewRemovedCallback([this](UIGrid*, UIView*) { onPanesChanged(); });
  // A dragged camera may always be dropped; the drop handler opens it.
  wall->dropCallback_ = [](const CameraKey&, const UIPoint&) { return true; };
  wall->setDropHandler([this](UIDragAndDropData* data) { return onDrop(data); });
}

// ---- view ---------------------------------------------------------------------------------------

void SessionWorkspaceViewController::loadView(std::shared_ptr<UIView>* out) {
  view_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, kRootSize);
  view_->setDebugName("sessio0-0#UIView");
  view_->setAutoresizingMask(15);
  view_->setBackgroundColor(palette(kRootBackground));
  view_->setBorder(kTopAndBottom, palette(kRootBorder), 1.0f);

  // The wall outlives unloads of the view: a view loaded again takes the same wall back, with the
  // panes it holds.
  if (!videoWall_) makeWall();
  // Read before the grid is touched. Only an empty wall takes the 1, 2 grid and the layout
  // selected in the panel; a wall that still holds panes keeps its arrangement, and markLayout
  // shows that arrangement in the panel instead.
  const bool freshWall = videoWall_->getItemCount(true) == 0;
  videoWall_->setPosition(kWallOrigin);
  videoWall_->setSize(kWallSize);
  videoWall_->setAutoresizingMask(15);
  if (freshWall) videoWall_->setGridSize(1, 2);
  view_->addSubview(favoritePanel_);
  view_->addSubview(videoWall_);

  gridLayoutPanel_ = std::make_shared<UIGridLayoutPanel>(videoWall_.get(), kLayoutPanelOrigin, kLayoutPanelSize);
  gridLayoutPanel_->setAutoresizingMask(6);
  gridLayoutPanel_->onLayoutSelected = [this](const GridLayout& cells) { applyLayout(&cells); };
  gridLayoutPanel_->onEditRequested = [this]() { setEditing(!editing_, true); };
  view_->addSubview(gridLayoutPanel_);
  // The stored layouts have to be loaded before selectedLayout is asked for below. Without
  // settings the panel stays as constructed.
  if (UserSettings* settings = userSettings()) gridLayoutPanel_->loadLayouts(*settings);
  if (!freshWall) {
    markLayout();
  } else if (const GridLayout* current = gridLayoutPanel_->selectedLayout()) {
    applyLayout(current);
  }
  gridLayoutPanel_->setEditing(false, false);

  doneButton_ = std::make_shared<UIButton>(text(kDoneText), kDoneOrigin, kDoneSize, 0);
  UIStyle::styleButton(doneButton_.get(), kDoneStyle, kDoneStyleParameter);
  doneButton_->setAutoresizingMask(6);
  // Invisible until setEditing fades it in; a click then ends editing, since the handler flips the
  // current state.
  doneButton_->setAlpha(0.0f);
  doneButton_->onClick = [this](UIButton*, const UIEvent&) { setEditing(!editing_, true); };
  view_->addSubview(doneButton_);
  *out = view_;
}

// Drops what loadView makes anew. The wall and the favorites panel stay, so open panes survive an
// unload, and the handlers are emptied first in case someone else still holds the panel or the
// button.
void SessionWorkspaceViewController::viewDidUnload() {
  if (doneButton_) doneButton_->onClick = {};
  if (gridLayoutPanel_) {
    gridLayoutPanel_->onLayoutSelected = {};
    gridLayoutPanel_->onEditRequested = {};
  }
  view_.reset();
  gridLayoutPanel_.reset();
  doneButton_.reset();
}

void SessionWorkspaceViewController::viewWillAppear(UIViewController*, AnyData*) {
  // A request without a key is refused here, before openDevice would dereference it.
  context_->openDeviceRequest_ = [this](const CameraKey* key, const CameraOpenOptions* options) {
    return key && openDevice(*key, options);
  };
  context_->expandRequest_ = [this](UIVideoControl* pane, bool enter) { setFullScreen(pane, enter); };
}

// Only the full-screen request is withdrawn. The device request stays set until the destructor, so
// openDevice can still be reached while the view is not showing.
void SessionWorkspaceViewController::viewWillDisappear(UIViewController*) { context_->expandRequest_ = {}; }

// ---- site ---------------------------------------------------------------------------------------

void SessionWorkspaceViewController::openSite(SiteSessionData* session) {
  session_ = session;
  favoritePanel_->setFavoriteManager(session->favoriteManager());
  videoWall_->setFavoriteManager(session->favoriteManager());
  videoWall_->setSessionContext(session);
  favoritePanel_->reset();
  videoWall_->restoreFavorite(session->userData().lastSession());
  markLayout();
}

// Carries the wall's present grid over to the layout panel, for changes that did not start in that
// panel. Does nothing while the view is unloaded, as there is no panel then.
void SessionWorkspaceViewController::markLayout() {
  if (!gridLayoutPanel_) return;
  GridLayout cells;
  videoWall_->getLayout(cells);
  gridLayoutPanel_->showLayout(cells);
  cells.destroy();
}

// The order matters: the panes are serialized while the wall still has its session context and
// favorite manager, and only then are both taken away. The session must not be null.
void SessionWorkspaceViewController::saveLastSession(SiteSessionData* session) {
  // A pane shown full screen is out of the wall: back into its cells first, to be stored with it.
  std::shared_ptr<UIVideoControl> expanded;
  // The pane is only noted here and collapsed after the loop, so the list of sessions is not
  // walked while setExpanded runs; the shared pointer keeps the pane alive meanwhile.
  for (const SessionEntry& entry : context_->sessions())
    if (entry.videoControl && entry.videoControl->isExpanded()) expanded = entry.videoControl;
  if (expanded) expanded->setExpanded(false, true);
  Favorite& last = session->userData().lastSession();
  last.setName(kLastSessionName);
  // Emptied first so that panes from an earlier save cannot linger in the stored session.
  last.panes.clear();
  videoWall_->serializeFavorite(last);
  videoWall_->setSessionContext(nullptr);
  videoWall_->setFavoriteManager(nullptr);
  // Leaving the editing mode also writes the layouts to the user settings, so edits in progress
  // are kept when the site closes.
  if (editing_) setEditing(false, true);
  session_ = nullptr;
}

// The favorite may bring its own grid, so the layout panel is brought up to date afterwards.
void SessionWorkspaceViewController::applyFavorite(uint32_t handle) {
  favoritePanel_->applyFavorite(handle);
  markLayout();
}

// ---- editing and layouts ------------------------------------------------------------------------

void SessionWorkspaceViewController::setEditing(bool editing, bool notify) {
  // The animation block gets weak pointers, so it does not keep the button and the panel alive and
  // skips whichever is gone when it runs.
  std::weak_ptr<UIButton> done = doneButton_;
  std::weak_ptr<UIGridLayoutPanel> panel = gridLayoutPanel_;
  const bool hasWall = videoWall_ != nullptr;
  UIAnimation::animate(
      UIAnimation::manager(), UIStyle::metric025() * 2.0f,
      [done, panel, editing, hasWall](UIAnimationController*) {
        std::shared_ptr<UIButton> button = done.lock();
        std::shared_ptr<UIGridLayoutPanel> layoutPanel = panel.lock();
        if (button) button->setAlpha(editing ? 1.0f : 0.0f);
        if (button && layoutPanel) {
          // The move is relative to where the panel stands: with a button 50 wide and a gap of 5
          // it goes from x = 490 to 435, and back by the same 55. Calls therefore have to
          // alternate between entering and leaving, as the toggling handlers and the check in
          // saveLastSession do.
          const float shift = button->getSize()->width + kDoneGap;
          UIPoint position = *layoutPanel->getPosition();
          position.x += editing ? -shift : shift;
          layoutPanel->setPosition(position);
        }
        if (layoutPanel && hasWall) layoutPanel->setEditing(editing, false);
      },
      {}, UIEasing::cubicInOut, kAnimationOptions, this);
  editing_ = editing;
  if (videoWall_) {
    // Favorites cannot be used while the grid is being edited; on leaving, the panel is told that
    // the panes may have changed.
    favoritePanel_->setEnabled(!editing);
    if (!editing) favoritePanel_->onPanesChanged();
    videoWall_->setEditing(editing);
  }
  // Layouts are written only when editing ends, not at each change. With the view unloaded there
  // is no panel to store from, but the settings are still saved.
  if (!editing) {
    UserSettings* settings = userSettings();
    if (settings && gridLayoutPanel_) gridLayoutPanel_->storeLayouts(*settings);
    if (settings) settings->save();
  }
  if (notify && editingChanged) editingChanged(editing);
}

void SessionWorkspaceViewController::applyLayout(const GridLayout* cells) {
  if (!cells) return;
  favoritePanel_->onPanesChanged();
  favoritePanel_->setEnabled(true);
  if (!videoWall_) return;
  // The wall is given a copy, so whatever it does to the list cannot reach the layout that the
  // panel owns.
  GridLayout list;
  for (const UIGridCellRect& cell : *cells) list.push_back(cell);
  videoWall_->applyLayout(list);
  list.destroy();
}

// ---- wall ---------------------------------------------------------------------------------------

void SessionWorkspaceViewController::onPanesChanged() {
  if (favoritePanel_) favoritePanel_->onPanesChanged();
}

// The grid's placement delegate: the result tells whether the change is allowed. Replacing,
// removing and swapping are allowed without condition, an unknown kind is refused, and the
// favorites panel hears only of allowed changes.
bool SessionWorkspaceViewController::onGridChanged(uint32_t kind, const UIGrid::Item*, UIGrid::Item* items,
                                                   uint32_t count) {
  bool allow = false;
  switch (kind) {
    case UIGrid::PK_Replace:
    case UIGrid::PK_Remove:
      for (uint32_t i = 0; i < count; ++i) {
        // An expired view locks to null, fails both casts and is skipped.
        std::shared_ptr<UIView> view = items[i].view.lock();
        if (auto* pane = dynamic_cast<UIVideoControl*>(view.get())) {
          pane->detachSession(0);
        } else if (auto* map = dynamic_cast<SessionMapControl*>(view.get()); map && kind == UIGrid::PK_Remove) {
          map->close(false);
        }
      }
      allow = true;
      break;
    case UIGrid::PK_Create:
      // Outside editing, creation is allowed only if at least one item's view is gone: a live and
      // an expired one pass, two live ones or an empty list do not.
      allow = videoWall_ && videoWall_->isEditing();
      for (uint32_t i = 0; i < count && !allow; ++i) allow = items[i].view.expired();
      break;
    case UIGrid::PK_Swap: allow = true; break;
    default: break;
  }
  if (allow) onPanesChanged();
  return allow;
}

// Moves the focus to the selected pane: the old one is condensed, the new one fitted, and its
// session becomes the context's active one. The result is true only when the focus changed.
bool SessionWorkspaceViewController::onPaneSelected(const UIPoint* point, const std::shared_ptr<UIView>* item) {
  UIView* view = item ? item->get() : nullptr;
  auto* pane = dynamic_cast<UIVideoControl*>(view);
  if (pane && point) {
    const UIPoint* origin = pane->getPosition();
    // The hit test wants coordinates within the pane: a click at (130, 70) on a pane at (100, 50)
    // is tested at (30, 20). A hit in the video area leaves the focus alone; without a point the
    // test is skipped.
    if (pane->hitTestVideoArea({point->x - origin->x, point->y - origin->y})) return false;
  }
  if (dynamic_cast<SessionMapControl*>(view)) return false;
  std::shared_ptr<UIVideoControl> previous = focusedPane_.lock();
  if (previous && previous.get() == view) return false;
  // A pane shown full screen keeps its mode even though it loses the focus.
  if (previous && !previous->isExpanded()) previous->setMode(UIVideoControl::P_Condensed, false);
  if (pane) {
    context_->setActiveSession(pane->sessionController());
    pane->setMode(UIVideoControl::P_Fitted, false);
    focusedPane_ = std::static_pointer_cast<UIVideoControl>(*item);
    return true;
  }
  // Anything that is neither a camera pane nor a map, an empty spot included, clears the focus.
  context_->setActiveSession(nullptr);
  focusedPane_.reset();
  return previous != nullptr;
}

bool SessionWorkspaceViewController::onDrop(UIDragAndDropData* data) {
  if (!data) return false;
  // A drop that ends inside the view it was dragged from, edges included, opens nothing. Frame and
  // drop point are both in window coordinates.
  if (data->sourceView) {
    UIRect frame;
    data->sourceView->getWindowFrame(&frame);
    const UIPoint& p = data->position;
    if (p.x >= frame.left && p.x <= frame.right && p.y >= frame.top && p.y <= frame.bottom) return false;
  }
  AnyData* payload = data->payload.get();
  if (auto* wrapper = dynamic_cast<DeviceDataDragWrapper*>(payload)) {
    // The data type is checked before the static_cast below, which relies on it.
    if (!wrapper->item || wrapper->item->dataType != tree::CT_Device) return false;
    auto* item = static_cast<tree::DeviceData*>(wrapper->item);
    const VideoStreamRequest request{item->device, item->entry.line, item->entry.stream};
    DeviceDropInfo info;
    // The info points into the dragged item's own data, so it is good only for the duration of the
    // openDevice call.
    info.dropPoint = data->position;
    info.viewLayout = &item->viewLayout;
    info.showVca = &item->showVca;
    return openDevice(request, &info);
  }
  if (auto* location = dynamic_cast<UIMapLocationDragDropData*>(payload)) {
    const UIMapViewRectF64 rect = location->rect;
    return openMap(data->position, &rect);
  }
  return false;
}

// ---- opening cameras and maps -------------------------------------------------------------------

bool SessionWorkspaceViewController::freeCell(UIGridCellRect* out) const {
  videoWall_->findFreeCell(out, !videoWall_->isEditing(), UIPoint{-1.0f, -1.0f});
  return !out->isEmpty();
}

void SessionWorkspaceViewController::showNoFreeCellHint() {
  IUIViewManager* manager = UIViewManager::instance();
  UINotificationCenter* center = manager ? manager->getNotificationCenter() : nullptr;
  // The hint is anchored to the layout panel's selector, so without a loaded view nothing is
  // shown.
  if (!center || !gridLayoutPanel_) return;
  center->showInteractionHint(gridLayoutPanel_->selector(), text(kNoFreeCellText), kHintKind);
}

// Shows a camera in one of two ways: a target pane that already has a session is connected to the
// new camera, otherwise a new pane is made at the drop point or, failing that, in a free cell.
// False means that no camera was opened.
bool SessionWorkspaceViewController::openDevice(const VideoStreamRequest& request, const DeviceDropInfo* dropInfo) {
  if (!videoWall_) return false;
  // A stream outside the protocol's range opens nothing (stored favorites and site files).
  if (request.preferredStream >= SessionWorkspaceContext::kStreamLimit) return false;
  leaveFullScreen();
  const UIPoint point = dropInfo ? dropInfo->dropPoint : UIPoint{-1.0f, -1.0f};
  // Zero counts as a real coordinate, so (0, 0) is a place while the default (-1, -1) is not.
  const bool hasPoint = point.x >= 0.0f && point.y >= 0.0f;
  const video::StreamMode* streamMode = dropInfo ? dropInfo->streamMode : nullptr;
  UIVideoWall* wall = videoWall_.get();
  // Keep the wall across callbacks that may unload the view.
  std::shared_ptr<UIVideoWall> keep = videoWall_;

  UIView* target = nullptr;
  bool intoSelected = false;
  // While the wall is maximized, the selected view is the target, whatever the drop point says.
  if (UIView* selected = wall->getSelectedItemView(); selected && wall->isMaximized()) {
    target = selected;
    intoSelected = true;
  } else if (hasPoint) {
    UIPoint local;
    wall->convertFromWindow(&local, point);
    target = wall->getItemViewAtPoint(local);
  }

  std::shared_ptr<UIVideoControl> pane;
  // A pane without a session does not qualify and is handled like an empty target below.
  if (auto* existing = dynamic_cast<UIVideoControl*>(target); existing && existing->sessionController()) {
    pane = std::static_pointer_cast<UIVideoControl>(existing->shared_from_this());
    VideoSessionController* session = pane->sessionController();
    context_->getMultiViewPlaybackController()->setSessionSynchronized(session, true);
    const uint32_t mode = context_->getMode();
    pane->syncToWorkspacePlayback(&request, mode);
    session->connect(request, context_->openingMode(request.device, mode), streamMode, false);
    onPanesChanged();
  } else {
    // A map in the way is closed so that the camera can have its cell. If it was the maximized
    // one, the call ends there.
    if (auto* map = dynamic_cast<SessionMapControl*>(target)) {
      map->close(true);
      if (intoSelected) return false;
    }
    UIGridCellRect cell = UIGridCellRect::none();
    bool added = false;
    if (hasPoint) {
      UIPoint local;
      wall->convertFromWindow(&local, point);
      wall->getCellAtPoint(&cell, local);
      if (!cell.isEmpty()) {
        UIRect rect;
        wall->cellRectToView(&rect, cell);
        pane = std::make_shared<UIVideoControl>(services_, context_, UIPoint{rect.left, rect.top}, rect.size(), false);
        pane->setDebugName("sessio0-1#UIVideoControl");
        // The pane is attached to the context only once the wall has accepted it; a refusal leads
        // to the free cell search below, where pane is replaced by a new one.
        added = wall->addItem(pane, cell);
        if (added) context_->attachVideoControl(pane);
      }
    }
    // Reached without a drop point, with a point outside the cells, or after the wall refused the
    // pane.
    if (!added) {
      if (!freeCell(&cell)) {
        showNoFreeCellHint();
        return false;
      }
      UIRect rect;
      // From extended to grid-relative cells: with an extent starting at left 2, a free cell at
      // left 3 becomes left 1.
      wall->cellRectToView(&rect, cell.offset(-wall->getGridExtent().left, -wall->getGridExtent().top));
      pane = std::make_shared<UIVideoControl>(services_, context_, UIPoint{rect.left, rect.top}, rect.size(), false);
      pane->setDebugName("sessio0-1#UIVideoControl");
      context_->attachVideoControl(pane);
      wall->addSubview(pane);
    }
    // Without a session the pane would stand empty in the wall, so it is taken out again.
    if (!context_->createVideoSession(pane, &request, 2, streamMode)) {
      pane->removeFromParent(true);
      return false;
    }
  }
  if (dropInfo) {
    if (dropInfo->viewLayout) pane->videoView()->setViewLayout(*dropInfo->viewLayout, true);
    pane->videoView()->applyVcaDisplaySetting(dropInfo->showVca, true);
  }
  return true;
}

// Opens a map at the point, or in a free cell when the coordinates are negative. Without a rect
// the map is fitted to its cameras. Fails while no site is open.
bool SessionWorkspaceViewController::openMap(const UIPoint& point, const UIMapViewRectF64* rect) {
  if (!videoWall_ || !session_) return false;
  leaveFullScreen();
  UIVideoWall* wall = videoWall_.get();
  std::shared_ptr<UIVideoWall> keep = videoWall_;
  const bool hasPoint = point.x >= 0.0f && point.y >= 0.0f;
  UIPoint local{-1.0f, -1.0f};
  if (hasPoint) wall->convertFromWindow(&local, point);
  if (hasPoint) {
    UIView* target = wall->getItemViewAtPoint(local);
    // A map already under the point is moved to the new bounds; no second one is made.
    if (auto* map = dynamic_cast<SessionMapControl*>(target)) {
      if (rect) {
        map->setMapBounds(*rect);
      } else {
        map->fitMapBoundsToCameras();
      }
      return true;
    }
    if (auto* pane = dynamic_cast<UIVideoControl*>(target)) {
      // A map that cannot be made (every title number or camera layer slot taken) costs the
      // pane nothing: it is refused before the pane gives up its camera.
      if (context_->mapControls()->size() >= SessionMapControl::kMaxNumber ||
          session_->cameraPinModel()->layerCount() >= CAMERALAYER_MAX_LAYERS) {
        showNoFreeCellHint();
        return false;
      }
      pane->detachSession(1);
    }
  }
  // Grid-relative, as the grid takes its blocks.
  UIGridCellRect cell = UIGridCellRect::none();
  if (hasPoint) {
    wall->getCellAtPoint(&cell, local);
  } else if (freeCell(&cell)) {
    cell = cell.offset(-wall->getGridExtent().left, -wall->getGridExtent().top);
  }
  if (cell.isEmpty()) {
    showNoFreeCellHint();
    return false;
  }
  UIRect frame;
  wall->cellRectToView(&frame, cell);
  // Numbered after the map panes already open, so that no two titles repeat.
  const uint64_t number = context_->mapControls()->size();
  if (number >= SessionMapControl::kMaxNumber) {
    showNoFreeCellHint();
    return false;
  }
  auto map = std::make_shared<SessionMapControl>(services_, session_, UIPoint{frame.left, frame.top}, frame.size(),
                                                 number);
  // Every camera layer slot is taken: refused, rather than a map without cameras.
  if (!map->cameraLayer()->isRegistered()) {
    showNoFreeCellHint();
    return false;
  }
  if (rect) {
    map->setMapBounds(*rect);
  } else {
    map->fitMapBoundsToCameras();
  }
  context_->attachMapControl(map);
  if (hasPoint) {
    // The map is already attached to the context at this point, so a refusal by the wall has to
    // close it rather than just let it go.
    if (!wall->addItem(map, cell)) {
      map->close(false);
      return false;
    }
  } else {
    wall->addSubview(map);
  }
  onPanesChanged();
  return true;
}

// Called by openDevice and openMap before they look for a cell. The local shared pointer keeps the
// presentation alive through both calls below.
void SessionWorkspaceViewController::leaveFullScreen() {
  std::shared_ptr<VideoControlFSViewController> shown = fullScreen_.lock();
  if (!shown) return;
  // Back into its cells first, so that they are not taken for free ones.
  UIVideoControl* pane = shown->pane().get();
  pane->setExpanded(false, false);
  setFullScreen(pane, false);
}

// Presents a pane full screen or ends that presentation. It serves as the context's expand
// request, so on a refusal the pane is set back to not expanded to keep its own state in step.
void SessionWorkspaceViewController::setFullScreen(UIVideoControl* pane, bool enter) {
  if (!pane) return;
  std::shared_ptr<VideoControlFSViewController> shown = fullScreen_.lock();
  const uint32_t state = shown ? shown->getCurrentState() : UIViewController::AS_DidDisappear;
  // A presentation that is already on its way out counts as none, so a new one may start and a
  // second leave does not dismiss again.
  if (state != UIViewController::AS_WillAppear && state != UIViewController::AS_DidAppear) shown.reset();
  if (!enter) {
    pane->setKeepAspectRatio(true);
    // The aspect ratio is restored for whichever pane asks, but only the one being presented ends
    // the presentation.
    if (!shown || shown->pane().get() != pane) return;
    // Forgotten before the dismissals, so a call that comes back in while they run finds nothing
    // left to end.
    fullScreen_.reset();
    // What opened over the full-screen pane (its popovers and menus) closes with it: the
    // presentation to end is the top one.
    IUIViewManager* manager = UIViewManager::instance();
    // Stops as soon as this presentation is on top, or when nothing more can be dismissed, so the
    // loop cannot hang on a refusal.
    while (manager && !manager->isTopModal(shown.get()) && manager->dismissModal(0)) {
    }
    dismissModal(1);
    return;
  }
  // One pane at a time, and only one that stands in the wall's cells; another is told it is not.
  if (shown) {
    if (shown->pane().get() != pane) pane->setExpanded(false, false);
    return;
  }
  // Starts as none, so a missing wall leads to the refusal below. A pane in a single cell, with
  // left equal to right and top equal to bottom, passes.
  UIGridCellRect cells = UIGridCellRect::none();
  if (videoWall_) videoWall_->getCellRectOfView(&cells, pane);
  if (cells.right < cells.left || cells.bottom < cells.top) {
    pane->setExpanded(false, false);
    return;
  }
  pane->setKeepAspectRatio(false);
  auto shared = std::static_pointer_cast<UIVideoControl>(pane->shared_from_this());
  auto presentation = std::make_shared<VideoControlFSViewController>(shared, videoWall_.get());
  // Recorded before presenting, so that calls made during the presentation already find it. The
  // member does not own the controller; the local pointer holds it until presentModal has been
  // called.
  fullScreen_ = presentation;
  std::shared_ptr<UIViewController> controller = presentation;
  presentModal(controller, 2, nullptr);
}

}  // namespace app
