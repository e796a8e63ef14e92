/*
 * A table row with a content view inside its insets, optional title and detail labels, edit
 * controls at both ends and an overlay for the separator. Presses, removal and dragging are
 * reported through callbacks, so the owner decides what they mean. layoutContent derives the
 * horizontal positions from the editing state and the indentation, so those fields must be set
 * before it runs. The cell's own parts are attached through UIView::addSubview, because the cell's
 * addSubview sends views into contentView_.
 */
#include "ui/table_view_cell.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/label.h"

namespace {

constexpr float kSelectionSeconds = 0.2f;
constexpr uint32_t kAnimationOptions = 10;
constexpr EIcon kRemoveIcon = static_cast<EIcon>(17);
constexpr EIcon kReorderIcon = static_cast<EIcon>(22);
constexpr UIColor kDisabledTitle{0.8823529f, 0.8823529f, 0.8862745f, 1.0f};

// The provider keeps the bare pointer, so the text must outlive it; the string literals passed in
// this file do. It fills at most one item and returns how many it wrote.
UIView::ToolTipProvider helpText(const char16_t* text) {
  return [text](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].text = text;
    items[0].title = text;
    return 1;
  };
}

}  // namespace

UITableViewCell::UITableViewCell(UIPoint origin, UISize size, const UIRect& insets)
    : UIView(origin, size), insets_(insets) {
  // Clipping hides the edit controls while they are parked beyond the left and right edges.
  setClipsToBounds(true);
  setAutoresizingMask(7);
  UIStyle::color(&editControlColor_, 35);
  contentView_ = std::make_shared<UIView>(
      UIPoint{insets.left, insets.top},
      UISize{size.width - (insets.left + insets.right), size.height - (insets.top + insets.bottom)});
  contentView_->setAutoresizingMask(15);
  UIView::addSubview(contentView_);
  // Selection colours are painted on the content view, while the cell's normal colour sits on the
  // cell itself behind it.
  backgroundView_ = contentView_;
}

// The animations started here capture this and are registered under it, so they must end before
// the cell goes away.
UITableViewCell::~UITableViewCell() { UIAnimation::manager()->stopAnimationsOf(this); }

const UIColor& UITableViewCell::colorOf(uint32_t state) const {
  // Static because the function returns a reference. Any state but highlighted and selected is
  // clear, which lets the cell's normal colour show through.
  static constexpr UIColor kClear{0.0f, 0.0f, 0.0f, 0.0f};
  switch (state) {
    case SS_Highlighted: return highlightedColor_;
    case SS_Selected: return selectedColor_;
    default: return kClear;
  }
}

void UITableViewCell::setCellBackgroundColor(const UIColor& color) {
  normalColor_ = color;
  setBackgroundColor(color);
}

void UITableViewCell::setSelectionState(uint32_t state, bool animated) {
  if (state == selectionState_) return;
  // Stored before the animation starts, so selectionState_ already holds the target while the
  // colour is still changing, and a repeated request returns early.
  selectionState_ = state;
  const UIColor color = colorOf(state);
  if (!animated) {
    backgroundView_->setBackgroundColor(color);
    onSelectionStateChanged();
    return;
  }
  UIAnimation::animate(
      UIAnimation::manager(), kSelectionSeconds,
      [this, color](UIAnimationController*) {
        backgroundView_->setBackgroundColor(color);
        onSelectionStateChanged();
      },
      {}, UIEasing::cubicInOut, kAnimationOptions, this);
}

bool UITableViewCell::onPointerDown(const UIInputEvent* form) {
  if (!isTouchInside(*form, nullptr, 0)) return false;
  pressed_ = true;
  if (pressCallback_) pressCallback_(this, form);
  return true;
}

void UITableViewCell::onPointerUp(const UIInputEvent* form) {
  // The callback runs before pressed_ is cleared, so during it the cell still counts as pressed.
  if (releaseCallback_) releaseCallback_(this, form);
  pressed_ = false;
}

void UITableViewCell::onPointerCancel(const UIInputEvent*, uint32_t) {
  if (!pressed_) return;
  // Cleared before the callback: if that takes the cell out of the tree, the resulting loss of
  // first responder finds no press left to cancel.
  pressed_ = false;
  // The owner puts its record of the row back as well; a cell of nobody's only shows it.
  if (abandonCallback_) {
    abandonCallback_(this);
  } else if (selectionState_ == SS_Highlighted) {
    setSelectionState(SS_Normal, true);
  }
}

// A cell taken out of the tree during a press (its row scrolled out of view and the cell was put
// away) stops being first responder without a release or cancel: its press ends as a cancel would.
void UITableViewCell::didResignFirstResponder(std::shared_ptr<UIView>&) { onPointerCancel(nullptr, 0); }

// Created on first use and sized to the content view. The pointer stays good until addSubview
// drops the label, so callers should ask again instead of keeping it.
UILabel* UITableViewCell::getTitleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, *contentView_->getSize(), nullptr);
    titleLabel_->setAutoresizingMask(15);
    titleLabel_->setVerticalAlignment(2);
    contentView_->addSubview(titleLabel_);
  }
  return titleLabel_.get();
}

UILabel* UITableViewCell::getDetailLabel() {
  if (!detailLabel_) {
    // Covers the same rectangle as the title label; text alignment is what keeps the two apart.
    detailLabel_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, *contentView_->getSize(), nullptr);
    detailLabel_->setAutoresizingMask(15);
    detailLabel_->setTextAlignment(1);
    detailLabel_->setVerticalAlignment(2);
    contentView_->addSubview(detailLabel_);
  }
  return detailLabel_.get();
}

void UITableViewCell::clearLabels() {
  // Labels are emptied but kept for reuse, and one that was not asked for yet is not created.
  if (titleLabel_) titleLabel_->setText(u"");
  if (detailLabel_) detailLabel_->setText(u"");
}

void UITableViewCell::addSubview(std::shared_ptr<UIView> view) {
  // Custom content replaces the built-in labels, so both are detached and released before the new
  // view goes in. The asserts require that nobody has moved them out of contentView_.
  if (titleLabel_) {
    FATAL_ASSERT(titleLabel_->getParentView() == contentView_.get());
    titleLabel_->removeFromParent(false);
    titleLabel_.reset();
  }
  if (detailLabel_) {
    FATAL_ASSERT(detailLabel_->getParentView() == contentView_.get());
    detailLabel_->removeFromParent(false);
    detailLabel_.reset();
  }
  contentView_->addSubview(std::move(view));
}

bool UITableViewCell::removeSubview(std::shared_ptr<UIView>& view, bool releaseResources) {
  if (!releaseResources) return UIView::removeSubview(view, releaseResources);
  // The content view is emptied but stays in place, since the rest of the class relies on it being
  // there. Other views are left alone on this path.
  if (view == contentView_) contentView_->removeAllSubviews(false);
  return false;
}

void UITableViewCell::layoutContent() {
  const UISize size = *getSize();
  // Editing with style 0 reserves no room on the left.
  const float e = editing_ && editingStyle_ != 0 ? editControlWidth_ : 0.0f;
  // With a width of 320, side insets of 10, an indentation of 20 and an edit control width of 40,
  // the content is 240 wide and starts at x 70, so its right edge stays at 310.
  contentView_->setSize({size.width - (e + indentation_ + insets_.left + insets_.right),
                         size.height - (insets_.top + insets_.bottom)});
  contentView_->setPosition({indentation_ + insets_.left + e, insets_.top});
  if (overlay_) overlay_->setPosition({e, 0.0f});
  if (removeButton_) {
    // The button's right edge is tied to the end of the indentation plus the edit width, so it
    // slides in from the left as that width opens up.
    removeButton_->setPosition({indentation_ + e - removeButton_->getSize()->width, removeButton_->getPosition()->y});
  }
  if (reorderHandle_) {
    // When not in use the handle sits just past the right edge, where clipping hides it.
    const float x = editing_ && canMove_ ? size.width - kEditControlSize : size.width;
    reorderHandle_->setPosition({x, reorderHandle_->getPosition()->y});
  }
}

void UITableViewCell::removeEditControls(bool removeButton, bool reorderHandle) {
  if (removeButton && removeButton_) {
    removeButton_->removeFromParent(false);
    removeButton_.reset();
  }
  if (reorderHandle && reorderHandle_) {
    reorderHandle_->removeFromParent(false);
    reorderHandle_.reset();
  }
}

void UITableViewCell::setEditControls(bool editing, uint32_t style, bool canMove, bool animated) {
  if (editing == editing_ && style == editingStyle_) return;
  editing_ = editing;
  editingStyle_ = style;
  canMove_ = canMove;
  const float h = getSize()->height;
  if (editing) {
    if (style == 2 && !removeButton_) {
      // Starts outside the left edge so that layoutContent, run within the animation, can move it
      // into view.
      removeButton_ = std::make_shared<UIButton>(iconGlyph(kRemoveIcon), UIPoint{-kEditControlSize, 0.0f},
                                                 UISize{kEditControlSize, h}, 0);
      removeButton_->setToolTipProvider(helpText(u"Remove this item"));
      removeButton_->setAutoresizingMask(13);
      removeButton_->setTitleStyle(editControlColor_, 8, 0.0f, UBS_All);
      removeButton_->setTitleColor(kDisabledTitle, UBS_Disabled);
      removeButton_->setTitleColor(highlightedColor_, UBS_Highlighted);
      // Takes the colour of the indentation strip, so the button blends with it;
      // setIndentationColor keeps the two in step.
      removeButton_->setBackgroundColor(indentationColor_, UBS_All);
      removeButton_->onClick = [this](UIButton*, const UIEvent&) {
        if (removeCallback_) removeCallback_(this);
      };
      UIView::addSubview(removeButton_);
      removeButton_->setSize({kEditControlSize, h});
      removeButton_->bringToFront();
    }
    if (canMove && !reorderHandle_) {
      reorderHandle_ = std::make_shared<UIButton>(iconGlyph(kReorderIcon), UIPoint{getSize()->width, 0.0f},
                                                  UISize{kEditControlSize, h}, 0);
      reorderHandle_->setToolTipProvider(helpText(u"Drag item to reorder the list"));
      reorderHandle_->setAutoresizingMask(14);
      UIColor title;
      reorderHandle_->setTitleStyle(*UIStyle::color(&title, 35), 8, 0.0f, UBS_All);
      reorderHandle_->setTitleColor(kDisabledTitle, UBS_Disabled);
      reorderHandle_->setTitleColor(highlightedColor_, UBS_Highlighted);
      UIStyle::styleButton(reorderHandle_.get(), 0, 8);
      reorderHandle_->setDrawFlags(DRF_OwnLayer, true, DFM_Self);
      reorderHandle_->setDrawFlags(DRF_Opaque, false, DFM_Self);
      // Uses onPress, not onClick, because a drag has to begin while the pointer is still down;
      // the pointer event goes along for the owner to follow.
      reorderHandle_->onPress = [this](UIButton*, const UIEvent& e) {
        if (dragCallback_) dragCallback_(this, e.pointerForm);
      };
      UIView::addSubview(reorderHandle_);
      reorderHandle_->setSize({kEditControlSize, h});
      reorderHandle_->moveAbove(contentView_);
    }
  }
  if (!animated) {
    // Without an animation, controls that are no longer wanted can go at once, before the layout
    // is worked out.
    removeEditControls(!editing || style != 2, !editing || !canMove);
    layoutContent();
    onEditingChanged();
    return;
  }
  UIAnimation::animate(
      UIAnimation::manager(), UIStyle::metric025(),
      [this](UIAnimationController*) {
        layoutContent();
        onEditingChanged();
      },
      [this](uint32_t, UIAnimationController*) {
        // Removal waits for the end so that the controls stay visible while sliding out. editing_
        // is read again because editing may have been switched back on in the meantime.
        if (!editing_) removeEditControls(true, true);
      },
      UIEasing::cubicInOut, kAnimationOptions, this);
}

void UITableViewCell::updateInsetBorder() {
  // The strip needs both a visible colour and a positive width; if either is lacking, the border
  // is reset to nothing.
  if (indentationColor_.a > 0.0f && indentation_ > 0.0f) {
    const float widths[4] = {indentation_, 0.0f, 0.0f, 0.0f};
    setInsetBorder(widths, indentationColor_);
  } else {
    const float none[4] = {};
    setInsetBorder(none, UIColor{});
  }
}

void UITableViewCell::setIndentation(float indentation) {
  if (indentation != indentation_) {
    indentation_ = indentation;
    layoutContent();
  }
  updateInsetBorder();
}

void UITableViewCell::setIndentationColor(const UIColor& color) {
  if (!(color == indentationColor_)) {
    indentationColor_ = color;
    // The button copied the colour when it was created, so an existing one has to be updated here.
    if (removeButton_) removeButton_->setBackgroundColor(color, UBS_All);
  }
  updateInsetBorder();
}

void UITableViewCell::createOverlayView() {
  if (overlay_) return;
  // The same offset as in layoutContent, so an overlay created in the middle of editing starts out
  // in the right place.
  const float e = editing_ && editingStyle_ != 0 ? editControlWidth_ : 0.0f;
  overlay_ = std::make_shared<UITableViewCellOverlayView>(UIPoint{e, 0.0f}, *getSize());
  overlay_->setAutoresizingMask(15);
  overlay_->setUserInteraction(48);
  UIView::addSubview(overlay_);
  overlay_->moveAbove(contentView_);
}

void UITableViewCell::setSeparator(const Separator& separator) {
  // The overlay is created on the first separator and reused after that; it lies above the content
  // view, so content does not cover the separator.
  createOverlayView();
  overlay_->setSeparator(separator);
}
