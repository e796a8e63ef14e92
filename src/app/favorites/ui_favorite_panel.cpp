/*
 * Shows the current favorite as a star and a name, and turns taps and keys into calls on the
 * favorite manager. Wall changes go to the manager through onPanesChanged and come back through
 * its onModified callback, which moves the panel to FS_Changed. A tap opens one reusable edit form
 * in a popover; its buttons close the popover first and then store or remove. Storing always marks
 * the working copy before updating it, since the manager skips an unmarked one. While a removal
 * question is open, lockActions_ holds back storing and further removals.
 */
#include "app/favorites/ui_favorite_panel.h"

#include <cmath>
#include <numbers>
#include <string>

#include "app/favorites/favorite.h"
#include "app/favorites/favorite_manager.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_polygon.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/i_notification_center.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/popovercontroller.h"
#include "ui/text_field.h"

namespace {

constexpr uint32_t TEXT_FAVORITE = 144;
constexpr uint32_t TEXT_ADDED = 145;
constexpr uint32_t TEXT_LIMIT = 146;
constexpr uint32_t TEXT_REMOVED = 147;
constexpr uint32_t TEXT_UPDATED = 148;
constexpr uint32_t TEXT_ENTER_NAME = 149;
constexpr uint32_t TEXT_EDIT_FAVORITE = 150;
constexpr uint32_t TEXT_REMOVE_QUESTION = 151;
constexpr uint32_t TEXT_REMOVE = 152;
constexpr uint32_t TEXT_REMOVE_TITLE = 153;
constexpr uint32_t TEXT_HELP = 163;
constexpr uint32_t TEXT_HELP_TITLE = 164;
constexpr uint32_t TEXT_ADD = 49;
constexpr uint32_t TEXT_SAVE = 70;

constexpr uint32_t kAddIcon = 72;
constexpr uint32_t kSaveIcon = 16;
constexpr uint32_t kRemoveGlyph = 17;
constexpr float kControlHeight = 32.0f;
// The 64 characters a name can hold, without the terminator.
constexpr uint32_t kNameUnits = FAVORITE_NAME_UNITS - 1;

// The language is asked for at every call, so notifications use the one current when they are
// posted, while the edit form takes its texts once, when it is built.
const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// value snapped to whole device pixels of the context.
float snapped(float value, float scale) {
  // A scale of zero or less cannot be divided by, so the value passes unchanged.
  if (scale <= 0.0f) return value;
  // Adding 0.5 before the cast rounds to the nearest pixel for values from 0 up: 7.3 at scale 0.5
  // is 14.6 pixels, becomes 15 and returns 7.5.
  return static_cast<float>(static_cast<int32_t>(value / scale + 0.5f)) * scale;
}

// Shows the edit form in the popover and gives its name field the focus once it is on screen.
class EditFormController final : public UIViewController {
 public:
  // Shares ownership of the form and the field with the panel, so the form outlasts each
  // controller and can be shown again.
  EditFormController(std::shared_ptr<UIView> form, std::shared_ptr<UIView> field)
      : form_(std::move(form)), field_(std::move(field)) {}
  void loadView(std::shared_ptr<UIView>* out) override { *out = form_; }
  void viewDidAppear() override { field_->becomeFirstResponder(); }

 private:
  std::shared_ptr<UIView> form_;
  std::shared_ptr<UIView> field_;
};

}  // namespace

// link_ holds a pointer to the panel, and callbacks keep only weak references to it. It has to
// exist before buildEditForm, which copies it into the button and field handlers.
UIFavoritePanel::UIFavoritePanel(UIPoint origin, UISize size)
    : UIView(origin, size), link_(std::make_shared<UIFavoritePanel*>(this)) {
  setCacheMode(kCacheMode);
  setDrawFlags(UIView::DRF_Opaque, true, UIView::DFM_Self);
  // The position is provisional: the first onDraw moves the label beside the star once the star's
  // size is known.
  nameLabel_ = std::make_shared<UILabel>(UIPoint{40.0f, 5.0f}, UISize{size.width - 40.0f, 30.0f}, u"");
  nameLabel_->setAutoresizingMask(7);
  nameLabel_->setTextAlignment(0);  // from x = 32, so that the active area ends with the text
  nameLabel_->setVerticalAlignment(2);
  nameLabel_->setTextColor(palette(0));
  addSubview(nameLabel_);
  helpArea_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{40.0f, size.height});
  helpArea_->setAutoresizingMask(13);
  helpArea_->setUserInteraction(UIView::UI_Ignore);
  // Fills at most one item and returns how many it filled; with room for none it must not touch
  // items.
  helpArea_->setToolTipProvider([](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].text = text(TEXT_HELP);
    items[0].title = text(TEXT_HELP_TITLE);
    return 1;
  });
  addSubview(helpArea_);
  buildEditForm();
}

UIFavoritePanel::~UIFavoritePanel() {
  // Dropping the link first makes callbacks that run during the dismissal, or later, find no panel
  // instead of one half destroyed.
  link_.reset();
  if (popover_ && popover_->isPresented()) popover_->dismiss(UIPopoverControllerBase::DR_Cancelled);
}

void UIFavoritePanel::buildEditForm() {
  // Built once and kept for the life of the panel; showEditPopover only sets the name and the
  // buttons' enabled state before each showing.
  editForm_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{300.0f, 160.0f});
  auto title = std::make_shared<UILabel>(UIPoint{10.0f, 0.0f}, UISize{280.0f, 40.0f}, text(TEXT_EDIT_FAVORITE));
  title->setAutoresizingMask(7);
  UIStyle::styleLabel(title.get(), 0);
  title->setTextAlignment(2);
  title->setVerticalAlignment(2);
  editForm_->addSubview(title);

  auto fields = std::make_shared<UIView>(UIPoint{0.0f, 40.0f}, UISize{300.0f, 120.0f});
  fields->setAutoresizingMask(15);
  fields->setBackgroundColor(palette(6));
  editForm_->addSubview(fields);

  nameField_ = std::make_shared<UITextField>(UIPoint{10.0f, 20.0f}, UISize{280.0f, kControlHeight},
                                             UITextField::M_Plain, UITextField::B_Clear, UIRect{});
  nameField_->setPlaceholder(text(TEXT_ENTER_NAME));
  // storeFavorite cuts the text to the same length again before it hands it on.
  nameField_->setMaxTextLength(kNameUnits);
  std::weak_ptr<UIFavoritePanel*> link = link_;
  nameField_->onReturn = [link](UITextField*, const UIEvent& event) {
    std::shared_ptr<UIFavoritePanel*> panel = link.lock();
    if (!panel) return true;
    // An event without an input form gives key code 0, which onFieldKey accepts without doing
    // anything.
    return (*panel)->onFieldKey(event.pointerForm ? event.pointerForm->key.keyCode : 0);
  };
  fields->addSubview(nameField_);

  addButton_ = std::make_shared<UIIconButton>(static_cast<EIcon>(kAddIcon), text(TEXT_ADD), UIPoint{10.0f, 72.0f},
                                              UISize{100.0f, kControlHeight}, 0);
  UIStyle::styleButton(addButton_.get(), 1, 1);
  addButton_->setTitleAlignment(1);
  UIRect content;
  addButton_->getContentBounds(&content);
  // The button is as wide as its translated content, or 100 if nothing can be measured.
  const float addWidth = content.isEmpty() ? 100.0f : content.width();
  addButton_->setSize({addWidth, kControlHeight});
  // A press while disabled tells why adding is refused.
  addButton_->setUserInteraction(UIView::UI_Self | UIView::UI_WhileDisabled);
  addButton_->onClick = [link](UIButton*, const UIEvent&) {
    if (std::shared_ptr<UIFavoritePanel*> panel = link.lock()) (*panel)->onAdd();
  };
  fields->addSubview(addButton_);

  // Starts 10 to the right of the add button, which itself starts at 10: with a width of 100 this
  // one runs from 120 to 220, clear of the remove button at 250.
  saveButton_ = std::make_shared<UIIconButton>(static_cast<EIcon>(kSaveIcon), text(TEXT_SAVE),
                                               UIPoint{addWidth + 20.0f, 72.0f}, UISize{100.0f, kControlHeight}, 0);
  UIStyle::styleButton(saveButton_.get(), 1, 1);
  saveButton_->setTitleAlignment(1);
  saveButton_->onClick = [link](UIButton*, const UIEvent&) {
    if (std::shared_ptr<UIFavoritePanel*> panel = link.lock()) (*panel)->onSave();
  };
  fields->addSubview(saveButton_);

  removeButton_ = std::make_shared<UIButton>(iconGlyph(static_cast<EIcon>(kRemoveGlyph)), UIPoint{250.0f, 72.0f},
                                             UISize{40.0f, kControlHeight}, 0);
  UIStyle::styleButton(removeButton_.get(), 1, 8);
  removeButton_->onClick = [link](UIButton*, const UIEvent&) {
    if (std::shared_ptr<UIFavoritePanel*> panel = link.lock()) (*panel)->onRemove();
  };
  fields->addSubview(removeButton_);
}

// Drawing.

void UIFavoritePanel::onDraw(UIDrawContext* ctx) {
  const float height = getSize()->height;
  // The star needs a drawing context, so it is made during the first drawing and then reused.
  if (!star_ || rebuildStar_) {
    float r = starRadius_;
    float cx = 1.8f * r;
    float cy = height / 2.0f;
    if (!ctx->isSubpixel()) {
      const float scale = ctx->getScale();
      // The radius is snapped first because the centre is derived from it.
      r = snapped(r, scale);
      cx = snapped(1.8f * r, scale);
      cy = snapped(cy, scale);
    }
    for (int i = 0; i < 10; ++i) {
      const float a = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / 10.0f;
      // Even points lie on the inner radius, odd ones on the outer. With r = 10, point 0 is 4
      // below the centre and point 5, at half a turn, is the tip 10 above it.
      const float rho = (i % 2) ? r : 0.4f * r;
      starPoints_[i] = {cx + rho * std::sin(a), cy + rho * std::cos(a)};
    }
    const bool subpixel = ctx->isSubpixel();
    ctx->setPixelSnapping(true);
    UINativeGeometry* geometry = ctx->createPolygonGeometry(starPoints_, 10, 1.0f);
    ctx->setPixelSnapping(subpixel);
    star_.reset();
    if (geometry) UIPolygon::create(ctx, star_, geometry);
    rebuildStar_ = false;
    // The star's area spans the full height of the panel, so taps above and below the star count
    // too. With r = 10 the centre is at 18, the area ends at 28 and the label starts at 32.
    starArea_ = {0.0f, 0.0f, r + cx, height};
    const float labelHeight = nameLabel_->getSize()->height;
    nameLabel_->setPosition({r + cx + 0.4f * r, (height - labelHeight) / 2.0f});
  }
  // Without a geometry nothing is drawn; the next drawing tries again because star_ is still
  // empty.
  if (!star_) return;
  UIColor fill{};
  UIColor outline = palette(0);
  float width = 1.0f;
  // The hover colour wins over the changed colour but is not used for FS_Shown, whose star stays
  // filled and without an outline. With no favorite and no hover only the outline is drawn.
  if (overStar_ && (state_ == FS_Changed || state_ == FS_None)) {
    fill = palette(22);
  } else if (state_ == FS_Changed) {
    fill = palette(2);
  } else if (state_ == FS_Shown) {
    fill = palette(0);
    outline = UIColor{};
    width = 0.0f;
  }
  ctx->drawGeometry(star_->getGeometry(), outline, fill, width);
}

void UIFavoritePanel::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  setNeedsDisplay(false);
}

// Pointer and keys.

float UIFavoritePanel::activeLimit() {
  // Missing or empty metrics count as no text, so with an empty name only the star's area
  // responds.
  const UIRect* metrics = nameLabel_->getTextMetrics();
  const float textWidth = metrics && !metrics->isEmpty() ? metrics->width() : 0.0f;
  return starArea_.right + textWidth;
}

bool UIFavoritePanel::track(const UIInputEvent* form) {
  UIPoint local;
  const bool inside = isTouchInside(*form, &local, 0) && local.x < activeLimit();
  // Set for hovering as well as for presses: pressed_ means that the pointer is on the active
  // area. overStar_ is the narrower case and is never true without it.
  pressed_ = inside;
  overStar_ = inside && local.x >= starArea_.left && local.x < starArea_.right && local.y >= starArea_.top &&
              local.y < starArea_.bottom;
  return inside;
}

bool UIFavoritePanel::onPointerDown(const UIInputEvent* form) { return track(form); }

bool UIFavoritePanel::onPointerHover(const UIInputEvent* form) {
  const bool wasPressed = pressed_;
  const bool wasOverStar = overStar_;
  track(form);
  // Hover events that change neither flag cause no redraw.
  if (wasPressed != pressed_ || wasOverStar != overStar_) setNeedsDisplay(false);
  return false;
}

void UIFavoritePanel::onPointerUp(const UIInputEvent* form) {
  UIPoint local;
  // Only the place of the release decides, measured with the same limit as in track.
  const bool open = isTouchInside(*form, &local, 0) && local.x < activeLimit();
  // The popover's actions may change the panel: it stays alive through them.
  std::shared_ptr<UIView> keep = shared_from_this();
  if (open) showEditPopover();
  pressed_ = overStar_ = false;
  setNeedsDisplay(false);
}

void UIFavoritePanel::onPointerCancel(const UIInputEvent* form, uint32_t flags) {
  const bool wasPressed = pressed_;
  pressed_ = overStar_ = false;
  // Testing pressed_ is enough, since overStar_ is set only together with it.
  if (wasPressed) setNeedsDisplay(false);
}

bool UIFavoritePanel::onKeyDown(const UIInputEvent* form) {
  if (form->key.keyCode != UIK_Escape) return false;
  lockActions_ = true;
  // Forced, because the state stays the same: the label is written again from the working copy.
  setState(state_, true);
  lockActions_ = false;
  return true;
}

// The manager.

void UIFavoritePanel::setFavoriteManager(FavoriteManager* manager) {
  favoriteManager_ = manager;
  if (manager) {
    std::weak_ptr<UIFavoritePanel*> link = link_;
    // Takes the manager's single callback slot, replacing whatever was there. The manager outlives
    // the panel, hence the weak link. Without force, further changes in FS_Changed do not rebuild
    // the label.
    manager->onModified = [link](const Favorite&, uint32_t) {
      if (std::shared_ptr<UIFavoritePanel*> panel = link.lock()) (*panel)->setState(FS_Changed, false);
    };
    manager->onRemoved = [link](const Favorite&, uint32_t handle) {
      std::shared_ptr<UIFavoritePanel*> panel = link.lock();
      if (!panel) return;
      UIFavoritePanel* self = *panel;
      // This works only because the manager calls onRemoved before it gives up its selection;
      // afterwards isCurrentFavorite would be false.
      if (self->favoriteManager_ && self->favoriteManager_->isCurrentFavorite(handle) && self->state_ != FS_None) {
        self->clearName();
      }
    };
  }
  setState(FS_Shown, false);
}

void UIFavoritePanel::clearName() {
  nameLabel_->setText(u"");
  setNeedsDisplay(false);
  state_ = FS_None;
}

void UIFavoritePanel::reset() {
  // Drops edits that were not stored; the manager keeps its selection, and only the panel stops
  // showing a name.
  if (favoriteManager_) favoriteManager_->revertCurrentFavorite();
  if (state_ != FS_None) clearName();
}

bool UIFavoritePanel::actionsLocked() {
  // A removal question that closed without an answer ends the lock as well.
  if (lockActions_ && questionOpen_ && removalAlert_.expired()) {
    lockActions_ = false;
    questionOpen_ = false;
  }
  return lockActions_;
}

void UIFavoritePanel::applyFavorite(uint32_t handle) {
  FATAL_ASSERT_MSG(favoriteManager_, "favoriteManager_");
  // Callers have to check areActionsLocked first: a call while the removal question is open ends
  // in the assertion.
  FATAL_ASSERT_MSG(!actionsLocked(), "!lockActions_");
  if (favoriteManager_->selectFavorite(handle)) {
    // Forced, because the panel may already be in FS_Shown with another favorite's name.
    setState(FS_Shown, true);
  } else if (state_ != FS_None) {
    clearName();
  }
}

void UIFavoritePanel::onPanesChanged() {
  // The manager answers through onModified, which sets FS_Changed. With no favorite selected it
  // returns at once and the panel stays as it is.
  if (favoriteManager_) favoriteManager_->markCurrentModified(true);
}

// An unchanged state is skipped unless force is set, so a caller that changed the name but not the
// state must force it. In FS_Changed the label reads "Lobby *" for "Lobby"; the mark is never part
// of the stored name.
void UIFavoritePanel::setState(uint32_t newState, bool force) {
  if (newState == state_ && !force) return;
  Favorite* current = favoriteManager_ ? favoriteManager_->getCurrentFavorite() : nullptr;
  if (newState == FS_Shown) {
    if (current) nameLabel_->setText(current->name);
  } else if (newState == FS_Changed) {
    if (current) nameLabel_->setText(std::u16string(current->name) + u" *");
  } else {
    nameLabel_->setText(u"");
  }
  setNeedsDisplay(false);
  state_ = newState;
}

// The edit popover.

void UIFavoritePanel::showEditPopover() {
  if (!favoriteManager_) return;
  const bool full = favoriteManager_->getNumFavorites() >= static_cast<int>(MAX_FAVORITES);
  // With nothing shown, adding and saving both create a favorite, so a full list leaves nothing to
  // offer and only the notice appears. With a favorite shown, a full list disables adding, while
  // saving and removing still work.
  if (state_ == FS_None) {
    if (full) {
      notifyLimitReached();
      return;
    }
    addButton_->setEnabled(true);
    saveButton_->setEnabled(true);
    removeButton_->setEnabled(false);
  } else {
    addButton_->setEnabled(!full);
    saveButton_->setEnabled(true);
    removeButton_->setEnabled(true);
  }
  const Favorite* current = favoriteManager_->getCurrentFavorite();
  nameField_->setText(current ? current->name : u"", false);

  UIPopoverStyle style;
  UIStyle::color(&style.backgroundColor, 4);
  style.arrowColor = style.backgroundColor;
  UIPoint topLeft;
  UIPoint bottomRight;
  // The popover is anchored to the star's area, given in window coordinates.
  convertToWindow(&topLeft, {starArea_.left, starArea_.top});
  convertToWindow(&bottomRight, {starArea_.right, starArea_.bottom});
  style.sourceRect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  UIStyle::stylePopover(&style, 0);
  // The one form can sit in only one popover: the old popover is closed and the form taken out of
  // its parent before a new controller receives it.
  if (popover_ && popover_->isPresented()) popover_->dismiss(UIPopoverControllerBase::DR_Cancelled);
  editForm_->removeFromParent(false);
  style.preferredSize = *editForm_->getSize();
  popover_ = std::make_shared<UIPopoverController>();
  popover_->setContentViewController(std::make_shared<EditFormController>(editForm_, nameField_), &style);
  popover_->present(nullptr);
}

void UIFavoritePanel::closePopover() {
  if (popover_ && popover_->isPresented()) popover_->dismiss(UIPopoverControllerBase::DR_Accepted);
}

void UIFavoritePanel::onAdd() {
  // The button also reports clicks while disabled; this is where they turn into the limit notice.
  if (!addButton_->isEnabled()) {
    notifyLimitReached();
    return;
  }
  closePopover();
  storeFavorite(true);
}

void UIFavoritePanel::onSave() {
  closePopover();
  // With no current favorite there is nothing to overwrite, so saving adds one.
  storeFavorite(!(favoriteManager_ && favoriteManager_->getCurrentFavorite()));
}

void UIFavoritePanel::onRemove() {
  closePopover();
  removeCurrentFavorite(true);
}

bool UIFavoritePanel::onFieldKey(uint32_t keyCode) {
  if (keyCode == UIK_Escape) {
    closePopover();
    return true;
  }
  if (keyCode != UIK_Enter) return true;
  // Enter prefers saving, so with a favorite shown it overwrites that one and does not add
  // another. False is returned only for Enter with both buttons disabled.
  if (saveButton_->isEnabled()) {
    onSave();
  } else if (addButton_->isEnabled()) {
    closePopover();
    storeFavorite(true);
  } else {
    return false;
  }
  return true;
}

void UIFavoritePanel::storeFavorite(bool asNew) {
  if (actionsLocked() || !favoriteManager_) return;
  // The popover is already closed here, but the panel still owns the field, so its text can be
  // read.
  const char16_t* typed = nameField_->getText();
  const bool empty = !typed || !typed[0];
  Favorite* current = favoriteManager_->getCurrentFavorite();
  if (current && !asNew) {
    // An empty field keeps the name the favorite had.
    if (!empty) current->setName(std::u16string(typed).substr(0, kNameUnits).c_str());
    // Without the mark updateCurrentFavorite would do nothing. No notice is sent, as the change is
    // stored right away and should not show as FS_Changed.
    favoriteManager_->markCurrentModified(false);
    post(TEXT_UPDATED, 1);
  } else {
    // Adding repeatedly with an empty field relies on the manager's numbering: the default text
    // first, then the same text with (1), then (2).
    const std::u16string name = empty ? std::u16string(text(TEXT_FAVORITE)) : std::u16string(typed).substr(0, kNameUnits);
    // A full list or a name with no unique form ends here, with nothing posted and the label
    // untouched.
    if (!favoriteManager_->addFavorite(name.c_str())) return;
    // addFavorite leaves the new favorite without panes and unmarked; the mark lets the update
    // below fill it from the wall.
    favoriteManager_->markCurrentModified(false);
    post(TEXT_ADDED, 1);
  }
  favoriteManager_->updateCurrentFavorite();
  // Forced, because the update may have numbered the name while the state was already FS_Shown.
  setState(FS_Shown, true);
}

void UIFavoritePanel::removeCurrentFavorite(bool confirm) {
  if (actionsLocked() || !favoriteManager_ || !favoriteManager_->getCurrentFavorite()) return;
  std::weak_ptr<UIFavoritePanel*> link = link_;
  // Shared by the direct and the confirmed path. It goes through the link because the dialog may
  // outlive the panel.
  const auto remove = [link] {
    std::shared_ptr<UIFavoritePanel*> panel = link.lock();
    if (!panel) return;
    UIFavoritePanel* self = *panel;
    self->lockActions_ = false;
    self->questionOpen_ = false;
    self->favoriteManager_->removeCurrentFavorite();
    // The onRemoved callback has normally cleared the name during the call above; this covers the
    // case where it did not.
    if (self->state_ != FS_None) self->clearName();
    self->post(TEXT_REMOVED, 1);
  };
  if (!confirm) {
    remove();
    return;
  }
  // Locked from before the question appears until it is answered or its dialog is gone, so the
  // favorite in question cannot be stored over or removed a second time meanwhile.
  lockActions_ = true;
  auto alert = std::make_shared<UIAlertDialog>(text(TEXT_REMOVE_TITLE), text(TEXT_REMOVE_QUESTION),
                                               DDB_OK | DDB_Cancel, DDB_Cancel, nullptr);
  alert->setButtonTitle(DDB_OK, text(TEXT_REMOVE));
  alert->setConfirmCallback([remove](UIDialog* dialog, AnyData*) {
    // Keeps the dialog alive until dismiss has returned, whatever the removal releases.
    std::shared_ptr<UIViewController> keep = dialog->shared_from_this();
    remove();
    dialog->dismiss({});
  });
  alert->setCancelCallback([link](UIDialog*, AnyData*) {
    if (std::shared_ptr<UIFavoritePanel*> panel = link.lock()) {
      (*panel)->lockActions_ = false;
      (*panel)->questionOpen_ = false;
    }
  });
  // A weak reference, so the panel does not prolong the dialog's life; its expiry is what
  // actionsLocked looks for.
  removalAlert_ = alert;
  questionOpen_ = true;
  alert->show(nullptr);
}

void UIFavoritePanel::notifyLimitReached() { post(TEXT_LIMIT, 3); }

void UIFavoritePanel::post(uint32_t textId, uint32_t kind) {
  IUIViewManager* manager = UIViewManager::instance();
  // With no view manager or notification center the message is dropped and the action itself still
  // stands.
  if (!manager) return;
  if (IUINotificationCenter* center = manager->getNotificationCenter()) center->postNotificationDefault(text(textId), kind);
}
