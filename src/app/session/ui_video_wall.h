#pragma once

#include <cstdint>
#include <memory>

#include "app/favorites/i_favorite_serializer.h"
#include "app/video/camera_key.h"
#include "foundation/utils/callback.h"
#include "ui/grid.h"

class FavoriteManager;
struct FavoritePane;

namespace app {

struct AppServices;
class SessionMapControl;
class SessionWorkspaceContext;
class SiteSessionData;
class UIVideoControl;

// The grid of the session workspace: each cell holds an image pane or a map pane. It takes
// cameras dragged from the device tree and hands them to its owner, writes its panes into a
// favorite and rebuilds itself from one (keeping the panes that already show the right camera),
// and marks the current favorite modified when a pane's view changes. The panes it makes are
// wired by the workspace context. Main thread only; made with std::make_shared.
class UIVideoWall final : public UIGrid, public IFavoriteSerializer {
 public:
  static constexpr float kSelectionSize = 460.0f;

  // (the dragged camera, the drop's window point): false takes the drop, true lets the grid
  // handle it. Installed by the owner.
  utils::Callback<bool(const CameraKey& record, const UIPoint& point)> dropCallback_;

  // The services and the context are not owned and outlive the wall.
  UIVideoWall(AppServices* services, SessionWorkspaceContext* context, UIPoint origin, UISize size);
  ~UIVideoWall() override;

  bool onDragAndDrop(const UIInputEvent* form) override;

  // Moves the wall's registration to the manager (null: none). Set null before the wall goes.
  void setFavoriteManager(FavoriteManager* manager);
  // The open site's data that new map panes get; null while none is open.
  void setSessionContext(SiteSessionData* siteData) { siteData_ = siteData; }
  FavoriteManager* favoriteManager() const { return favoriteManager_; }
  SiteSessionData* sessionContext() const { return siteData_; }

  // True when every item was written.
  bool serializeFavorite(Favorite& favorite);
  // False (and the grid unchanged) when no pane could be kept or made.
  bool restoreFavorite(const Favorite& favorite);
  bool serialize(Favorite& favorite) override { return serializeFavorite(favorite); }
  bool deserialize(const Favorite& favorite) override { return restoreFavorite(favorite); }

 private:
  std::shared_ptr<UIVideoControl> makePane(const FavoritePane& record, const UIRect& rect);
  std::shared_ptr<SessionMapControl> makeMap(const FavoritePane& record, const UIRect& rect);
  void watchViewState(UIVideoControl* pane);

  AppServices* services_;
  SessionWorkspaceContext* context_;
  FavoriteManager* favoriteManager_ = nullptr;
  SiteSessionData* siteData_ = nullptr;
};

}  // namespace app
