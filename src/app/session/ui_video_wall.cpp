/*
 * Fills a grid with video and map panes, turns its layout into a favorite and back, and offers
 * dropped devices to the owner's callback. Saving writes one record per grid item. Restoring
 * builds a work list from the current items, lets records claim open panes in record order, makes
 * panes for unclaimed records, and hands the list to the grid in one call. Both directions hook
 * the view-change callback of video panes, so that later changes mark the current favorite
 * modified.
 */
#include "app/session/ui_video_wall.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/devicetree/device_data.h"
#include "app/devicetree/device_data_drag_wrapper.h"
#include "app/devicetree/tree_data.h"
#include "app/favorites/favorite.h"
#include "app/favorites/favorite_manager.h"
#include "app/platform/app_services.h"
#include "app/session/session_map_control.h"
#include "app/session/session_workspace_context.h"
#include "app/session/ui_map_camera_layer.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "ui/core/event/ui_input_event.h"
#include "video/device/device_manager.h"

namespace app {

namespace {

constexpr int32_t kMaxCellIndex = 63;

// The favorite's code of a stream mode bit; 0 for the bits it has none for.
uint16_t streamModeCode(uint16_t mode) {
  // These codes are stored in favorites, so renumbering them would change the meaning of favorites
  // already written. A value that equals none of the listed modes gives 0.
  switch (mode) {
    case video::StreamMode::Mode_2: return 1;
    case video::StreamMode::Mode_4: return 2;
    case video::StreamMode::Mode_Jpeg: return 3;
    case video::StreamMode::Mode_8000: return 4;
    default: return 0;
  }
}

// Both edges are bounded, so a cell whose right or bottom is 63 passes and one with 64 is refused.
bool cellInRange(const UIGridCellRect& cell) {
  return !cell.isEmpty() && cell.left >= 0 && cell.top >= 0 && cell.right <= kMaxCellIndex &&
         cell.bottom <= kMaxCellIndex;
}

// One entry of the layout being restored. Items from the grid start as old and become kept when a
// record claims them; panes made for a record are new. Whatever is still old at the end is
// removed.
struct WorkItem {
  UIGrid::ItemPlacement placement;
  uint8_t mark;  // 0 old, 1 kept, 2 new
};

enum : uint8_t { kOld = 0, kKept = 1, kNew = 2 };

// A record's cells fit the grid and no cell that an earlier record took. Favorites come from a
// file: damaged cells are skipped rather than handed to the grid.
bool cellAcceptable(const std::vector<WorkItem>& work, const UIGridCellRect& cell) {
  if (!cellInRange(cell)) return false;
  // Old items are left out of the overlap test: each will either move to the cell of the record
  // that claims it or be dropped, so the cell it holds now blocks nothing.
  return std::none_of(work.begin(), work.end(),
                      [&cell](const WorkItem& w) { return w.mark != kOld && w.placement.cell.intersects(cell); });
}

}  // namespace

UIVideoWall::UIVideoWall(AppServices* services, SessionWorkspaceContext* context, UIPoint origin, UISize size)
    : UIGrid(origin, size), services_(services), context_(context) {
  setDebugName("videow0-0#UIVideoWall");
  setAspectFit(false);
  setSelectionSize(kSelectionSize);
}

UIVideoWall::~UIVideoWall() { dropCallback_ = {}; }

// The wall leaves the previous manager before joining the next, so it is registered with one at
// most. The destructor does not unregister it.
void UIVideoWall::setFavoriteManager(FavoriteManager* manager) {
  if (favoriteManager_) favoriteManager_->removeSerializer(this);
  favoriteManager_ = manager;
  if (favoriteManager_) favoriteManager_->addSerializer(this);
}

void UIVideoWall::watchViewState(UIVideoControl* pane) {
  // The lambda reads favoriteManager_ when it fires, so a manager set later is the one that gets
  // marked. Hooking the same pane again just replaces the callback.
  pane->viewStateChangedCallback_ = [this](UIVideoControl*) {
    if (favoriteManager_) favoriteManager_->markCurrentModified(true);
  };
}

// ---- favorites --------------------------------------------------------------------------------

bool UIVideoWall::serializeFavorite(Favorite& favorite) {
  favorite.panes.clear();
  ItemPlacementList items;
  copyItems(items);
  // Every item gets a record with its cell, even when its content could not be read. With three
  // items, one of them a pane without video info, the favorite holds three records and the result
  // is false.
  bool all = true;
  for (const ItemPlacement& item : items) {
    FavoritePane record;
    bool written = false;
    if (auto* pane = dynamic_cast<UIVideoControl*>(item.view.get())) {
      UIVideoView* view = pane->videoView();
      VideoSourceInfo info;
      if (view->getVideoInfo(&info)) {
        std::memcpy(record.deviceId.bytes, info.deviceId, sizeof record.deviceId.bytes);
        record.streamId = info.stream;
        // With an invalid mode the record keeps its default code and speed, and still counts as
        // written.
        if (info.mode.isValid()) {
          record.streamModeCode = streamModeCode(info.mode.mode);
          record.streamSpeed = info.mode.tweakParam;
        }
        written = true;
      }
      view->getViewLayout(&record.viewLayout);
      view->isVcaDisplayEnabled(&record.showVca);
      watchViewState(pane);
    } else if (auto* map = dynamic_cast<SessionMapControl*>(item.view.get())) {
      record.kind = 1;
      UIMapViewRectF64 bounds;
      map->getMapBounds(&bounds);
      record.mapBounds[0] = bounds.left;
      record.mapBounds[1] = bounds.top;
      record.mapBounds[2] = bounds.right;
      record.mapBounds[3] = bounds.bottom;
      written = true;
    }
    record.cell = item.cell;
    favorite.panes.push_back(record);
    all = all && written;
  }
  return all;
}

bool UIVideoWall::restoreFavorite(const Favorite& favorite) {
  ItemPlacementList items;
  copyItems(items);
  std::vector<WorkItem> work;
  work.reserve(MAX_NUMBER_OF_ITEMS);
  for (const ItemPlacement& item : items) {
    if (work.size() >= MAX_NUMBER_OF_ITEMS) break;
    work.push_back({item, kOld});
  }

  for (const FavoritePane& record : favorite.panes) {
    if (!cellAcceptable(work, record.cell)) continue;
    bool matched = false;
    for (WorkItem& w : work) {
      // An item serves one record only. If two records name the same device and one pane shows it,
      // the first record takes that pane and the second goes on to have its own made.
      if (w.mark != kOld) continue;
      UIView* view = w.placement.view.get();
      if (record.kind == 0) {
        auto* pane = dynamic_cast<UIVideoControl*>(view);
        VideoSourceInfo info;
        if (!pane || !pane->videoView()->getVideoInfo(&info)) continue;
        sys::UUID id;
        std::memcpy(id.bytes, info.deviceId, sizeof id.bytes);
        if (!sys::uuidEquals(id, record.deviceId)) continue;
        pane->videoView()->setViewLayout(record.viewLayout, true);
        pane->videoView()->applyVcaDisplaySetting(&record.showVca, true);
        watchViewState(pane);
      } else if (record.kind == 1) {
        auto* map = dynamic_cast<SessionMapControl*>(view);
        // Map records carry no identity to compare, so the first unclaimed map pane is taken and
        // moved to the stored bounds.
        if (!map) continue;
        map->setMapBounds({record.mapBounds[0], record.mapBounds[1], record.mapBounds[2], record.mapBounds[3]});
      } else {
        continue;
      }
      w.mark = kKept;
      w.placement.cell = record.cell;
      matched = true;
      break;
    }
    if (matched || work.size() >= MAX_NUMBER_OF_ITEMS) continue;
    if (record.kind != 0 && record.kind != 1) continue;
    UIRect rect;
    // The new pane is created at the size its cell has now, before the grid lays it out.
    cellRectToView(&rect, record.cell);
    WorkItem item{{nullptr, record.cell, 0}, kNew};
    if (record.kind == 1) {
      item.placement.view = makeMap(record, rect);
    } else {
      item.placement.view = makePane(record, rect);
    }
    work.push_back(std::move(item));
  }

  for (auto it = work.begin(); it != work.end();) {
    if (it->mark != kOld) {
      ++it;
      continue;
    }
    // An unclaimed map pane has to be closed explicitly; other unclaimed panes are just dropped
    // from the list. erase returns the next entry, which is why the iterator advances by hand only
    // for entries that stay.
    if (auto* map = dynamic_cast<SessionMapControl*>(it->placement.view.get())) map->close(true);
    it = work.erase(it);
  }
  if (work.empty()) return false;
  ItemPlacementList placements;
  placements.reserve(work.size());
  // Placements are moved out of the work list, so its entries must not be read after this loop.
  for (WorkItem& w : work) placements.push_back(std::move(w.placement));
  setItemLayout(placements);
  return true;
}

std::shared_ptr<UIVideoControl> UIVideoWall::makePane(const FavoritePane& record, const UIRect& rect) {
  if (!services_ || !services_->deviceManager || !services_->deviceManager->findDevice(record.deviceId)) return {};
  // A stream out of the protocol's range names no camera stream: the record opens nothing.
  if (record.streamId >= SessionWorkspaceContext::kStreamLimit) return {};
  auto pane = std::make_shared<UIVideoControl>(services_, context_, UIPoint{rect.left, rect.top},
                                               UISize{rect.width(), rect.height()}, false);
  pane->setDebugName("videow0-1#UIVideoControl");
  // The context wires the pane before a device is opened in it. The stored layout and display
  // setting are applied only once the open request has been accepted.
  context_->attachVideoControl(pane);
  DeviceOpenRequest request;
  request.deviceId = record.deviceId;
  request.preferredStream = record.streamId;
  if (!context_->openDeviceInVideoControl(pane, request)) return {};
  pane->videoView()->setViewLayout(record.viewLayout, true);
  pane->videoView()->applyVcaDisplaySetting(&record.showVca, true);
  watchViewState(pane.get());
  return pane;
}

std::shared_ptr<SessionMapControl> UIVideoWall::makeMap(const FavoritePane& record, const UIRect& rect) {
  if (!services_ || !siteData_) return {};
  // Numbered after the map panes already open, so that no two titles repeat.
  const uint64_t number = context_->mapControls()->size();
  if (number >= SessionMapControl::kMaxNumber) return {};
  auto map = std::make_shared<SessionMapControl>(services_, siteData_, UIPoint{rect.left, rect.top},
                                                 UISize{rect.width(), rect.height()}, number);
  // Every camera layer slot is taken: no map pane rather than one without cameras.
  if (!map->cameraLayer()->isRegistered()) return {};
  // Attached only after all checks have passed; a pane refused earlier is released with the local
  // pointer and the context never hears of it.
  context_->attachMapControl(map);
  map->setMapBounds({record.mapBounds[0], record.mapBounds[1], record.mapBounds[2], record.mapBounds[3]});
  return map;
}

// ---- drops ------------------------------------------------------------------------------------

bool UIVideoWall::onDragAndDrop(const UIInputEvent* form) {
  const UIPoint& point = form->dragAndDrop.position;
  // While drops are disabled, the event never reaches the grid's drop handling; the answer only
  // says whether the pointer is over the selected item.
  if (!isDropEnabled()) {
    UIView* selected = getSelectedItemView();
    return selected && selected->containsWindowPoint(point);
  }
  const bool inside = containsWindowPoint(point);
  // Only the final drop inside the wall is offered to the owner. Other phases, and payloads that
  // are not devices such as a UIMapLocationDragDropData, go on to the grid.
  if (inside && form->dragAndDrop.phase == DDP_Drop && dropCallback_) {
    auto* wrapper = dynamic_cast<DeviceDataDragWrapper*>(form->dragAndDrop.data);
    if (wrapper && wrapper->item && wrapper->item->dataType == tree::CT_Device) {
      // The dataType test above is what makes this static cast valid, so the two must stay
      // together.
      auto* item = static_cast<tree::DeviceData*>(wrapper->item);
      const CameraKey record{item->device, item->entry.line, item->entry.stream};
      // A false answer means the owner took the camera: the event counts as handled and handleDrop
      // is skipped, so the grid does not process the same drop again.
      if (!dropCallback_(record, point)) return true;
    }
  }
  handleDrop(form, inside);
  return inside;
}

}  // namespace app
