/*
 * An on/off control made of two toggle buttons side by side, where the right one being checked
 * means on. The button group moves the choice between them, and its change notice is passed on as
 * this control's own onChange.
 */
#include "ui/switch.h"

#include "ui/core/style/ui_style.h"
#include "ui/toggle_button.h"

UISwitch::UISwitch(const UIPoint& origin, const UISize& size) : UIView(origin, size) {
  const UISize half{size.width / 2.0f, size.height};
  left_ = std::make_shared<UIToggleButton>(UIPoint{0.0f, 0.0f}, half, std::u16string(u"0"));
  left_->setChecked(true, false);
  right_ = std::make_shared<UIToggleButton>(UIPoint{size.width / 2.0f, 0.0f}, half, std::u16string(u"1"));
  UIColor border;
  UIStyle::color(&border, 1);
  // The side not chosen in the secondary grey, 5.9:1 on white: the small font's thin strokes
  // read at 4.5:1 in its pixels.
  UIColor resting;
  UIStyle::color(&resting, 28);
  for (const auto& h : {left_, right_}) {
    UIStyle::styleToggleButton(h.get(), 1);
    // Comes after styleToggleButton so that the resting colour wins even if an installed hook sets
    // one.
    h->setTitleColor(resting, UIToggleButton::TS_Normal);
    h->setFontClass(2);
    h->setBorder(15, border, 1.0f, UIToggleButton::TS_All, true);
    // The order of adding gives the indices setOn selects by: left is 0, right is 1.
    group_.addButton(h);
  }
  group_.onChange = [this](UIToggleButton*) {
    if (onChange) onChange(this);
  };
  addSubview(left_);
  addSubview(right_);
}

UISwitch::~UISwitch() = default;

void UISwitch::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  // Moves without a resize leave the halves valid. At a width of 120 each side gets 60.
  if (!(change.flags & UILayoutChange::LC_Size)) return;
  const UISize& size = *getSize();
  left_->setPosition({0.0f, 0.0f});
  left_->setSize({size.width * 0.5f, size.height});
  right_->setPosition({size.width * 0.5f, 0.0f});
  right_->setSize({size.width * 0.5f, size.height});
}

bool UISwitch::isOn() const { return right_->isChecked(); }

void UISwitch::setOn(bool on, bool notify) { group_.select(on ? 1 : 0, notify); }

void UISwitch::setTitle(const char16_t* text, bool right) { (right ? right_ : left_)->setTitle(text ? text : u""); }
