#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"

class FavoriteManager;
class UIAlertDialog;
class UIButton;
class UIIconButton;
class UILabel;
class UIPolygon;
class UIPopoverController;
class UITextField;

// The strip above the video wall: a star and the name of the favorite the wall shows. A tap on
// either opens a popover to add the wall as a new favorite, save it into the shown one or remove
// the shown one; outcomes are posted to the notification centre. Main thread only; owned by the
// workspace view controller, the favorite manager outlives it.
class UIFavoritePanel : public UIView {
 public:
  // States: a favorite shown, shown and the wall changed since, none shown.
  enum : uint32_t { FS_Shown = 0, FS_Changed = 1, FS_None = 2 };
  static constexpr uint32_t kCacheMode = 0x30001;
  static constexpr float kStarRadius = 10.0f;

  UIFavoritePanel(UIPoint origin, UISize size);
  ~UIFavoritePanel() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  bool onKeyDown(const UIInputEvent* form) override;

  // Takes over the manager's change and removal notices; shows its current favorite.
  void setFavoriteManager(FavoriteManager* manager);
  // A new session: the working copy is dropped and nothing is shown.
  void reset();
  // Shows the favorite on the wall (the manager rebuilds the wall); not while actions are locked.
  void applyFavorite(uint32_t handle);
  // The wall's panes changed.
  void onPanesChanged();
  void setState(uint32_t state, bool force);

  void showEditPopover();
  void storeFavorite(bool asNew);
  void removeCurrentFavorite(bool confirm);
  void notifyLimitReached();

  uint32_t getState() const { return state_; }
  bool areActionsLocked() { return actionsLocked(); }
  const UIRect& getStarArea() const { return starArea_; }
  // The star's ten points as the last drawing made them.
  const UIPoint* getStarPoints() const { return starPoints_; }
  UILabel* getNameLabel() const { return nameLabel_.get(); }
  UIView* getEditForm() const { return editForm_.get(); }
  UITextField* getNameField() const { return nameField_.get(); }
  UIIconButton* getAddButton() const { return addButton_.get(); }
  UIIconButton* getSaveButton() const { return saveButton_.get(); }
  UIButton* getRemoveButton() const { return removeButton_.get(); }
  std::shared_ptr<UIPopoverController> getPopover() const { return popover_; }

 private:
  void buildEditForm();
  bool actionsLocked();
  void clearName();
  // The right end of the active area: the star and the name's text.
  float activeLimit();
  // pressed and overStar for the pointer; true when the pointer is on the active area.
  bool track(const UIInputEvent* form);
  void closePopover();
  void onAdd();
  void onSave();
  void onRemove();
  bool onFieldKey(uint32_t keyCode);
  void post(uint32_t textId, uint32_t kind);

  uint32_t state_ = FS_None;
  FavoriteManager* favoriteManager_ = nullptr;
  bool lockActions_ = false;
  float starRadius_ = kStarRadius;
  std::shared_ptr<UIPolygon> star_;
  bool rebuildStar_ = true;
  UIPoint starPoints_[10] = {};
  UIRect starArea_;
  bool pressed_ = false;
  bool overStar_ = false;
  std::shared_ptr<UILabel> nameLabel_;
  std::shared_ptr<UIView> helpArea_;
  std::shared_ptr<UIView> editForm_;
  std::shared_ptr<UITextField> nameField_;
  std::shared_ptr<UIIconButton> addButton_;
  std::shared_ptr<UIIconButton> saveButton_;
  std::shared_ptr<UIButton> removeButton_;
  std::shared_ptr<UIPopoverController> popover_;
  // The removal question while it is open; the lock ends with it however it closes.
  std::weak_ptr<UIAlertDialog> removalAlert_;
  bool questionOpen_ = false;
  // The manager's callbacks reach the panel only while it lives.
  std::shared_ptr<UIFavoritePanel*> link_;
};
