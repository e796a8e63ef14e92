/*
 * Lays out one form row: items on one or more lines, with an optional label beside or above them,
 * a help button and a description underneath. Adding and removing items keeps a total width and a
 * greatest height up to date, and layout() compares these with the space available to choose the
 * label's place and whether to wrap. The same routine measures or places, and placeLine() shares
 * out the spare width of each line. The label, button and description are subviews but not items,
 * so they stay out of the totals.
 */
#include <algorithm>
#include <cmath>

#include "ui/button.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/utils/form_style.h"
#include "ui/utils/layouting_forms.h"

using Row = UIFormLayouter::UIRowPanel;

namespace {

constexpr uint32_t kSmallTextCache = 0x10005;
// The help button's share of the label column.
constexpr float kHelpWidth = 18.0f;

// Gives text with empty bounds a zero size, so it takes no room.
UISize measure(UILabel& label, float width) {
  UIRect bounds;
  label.measureTextBounds(bounds, true, width);
  return bounds.isEmpty() ? UISize{} : bounds.size();
}

}  // namespace

Row::UIRowPanel(UIPoint origin, UISize size, const float insets[4], float spacing)
    : UIView(origin, size), spacing_(spacing) {
  std::copy(insets, insets + 4, insets_);
  items_.reserve(2);
  setCacheMode(0);
}

Row::~UIRowPanel() = default;

void Row::addSubview(std::shared_ptr<UIView> view) {
  if (!view) return;
  // Read before the move below empties view.
  const UISize size = *view->getSize();
  addItem(std::move(view), -1.0f, size, 0);
}

// width is what the item asks for and size.width its natural width; a negative width asks for the
// natural one. Returns the number of items after the addition.
uint32_t Row::addItem(std::shared_ptr<UIView> view, float width, const UISize& size, uint32_t alignment) {
  if (width < 0.0f) width = size.width;
  // Calls the base class by name: the override in this class would come back to addItem() without
  // end.
  UIView::addSubview(view);
  // Spacing counts between items only: widths 100 and 50 with spacing 10 total 160.
  if (!items_.empty()) totalWidth_ += spacing_;
  items_.push_back({std::move(view), width, size.width, size.height, alignment});
  totalWidth_ += width;
  maxHeight_ = std::max(maxHeight_, size.height);
  return static_cast<uint32_t>(items_.size());
}

void Row::recomputeTotals() {
  totalWidth_ = 0.0f;
  maxHeight_ = 0.0f;
  for (size_t i = 0; i < items_.size(); ++i) {
    totalWidth_ += items_[i].width + (i > 0 ? spacing_ : 0.0f);
    maxHeight_ = std::max(maxHeight_, items_[i].height);
  }
}

bool Row::removeSubview(std::shared_ptr<UIView>& view, bool releaseResources) {
  if (!UIView::removeSubview(view, releaseResources)) return false;
  items_.erase(std::remove_if(items_.begin(), items_.end(), [&view](const Item& item) { return item.view == view; }),
               items_.end());
  // The greatest height may have belonged to the removed item, so the totals are built anew rather
  // than reduced.
  recomputeTotals();
  return true;
}

void Row::setAlignment(uint32_t alignment) {
  if (alignment == defaultAlignment_) return;
  defaultAlignment_ = alignment;
  setNeedsLayout(false);
}

// Null text removes the label. An existing label is reused and just gets the new text and
// alignment.
void Row::setLabel(const char16_t* text, uint32_t alignment, float fraction) {
  if (text) {
    if (label_) {
      label_->setText(text);
    } else {
      label_ = std::make_shared<UILabel>(UIPoint{insets_[0], insets_[1]}, UISize{innerWidth(), getSize()->height},
                                         text);
      label_->setWordWrap(true);
      label_->setTextAlignment(2);
      label_->setFont(formStyle().rowLabelFontClass, 0.0f);
      label_->setTextColor(formStyle().textColor);
      label_->setAutoresizingMask(15);
      UIView::addSubview(label_);
    }
    label_->setVerticalAlignment(alignment);
    labelAlignment_ = alignment;
  } else if (label_) {
    // removeSubview() takes a reference to a pointer to UIView, so the label needs a variable of
    // that type; it also keeps the label alive during the removal.
    std::shared_ptr<UIView> old = label_;
    UIView::removeSubview(old, true);
    label_.reset();
  }
  labelFraction_ = fraction;
  // Kept from this moment's width. If the row shrinks later, layout() compares it with the new
  // share: an inner width of 405 at 0.3 stores 121.
  labelColumnWidth_ = std::trunc(innerWidth() * fraction);
  setNeedsLayout(true);
}

void Row::setRowInfo(const FormRowInfo& info, bool makeHelpButton) {
  // Null and empty descriptions are treated alike, and both remove the label.
  if (!info.description || !*info.description) {
    if (description_) {
      std::shared_ptr<UIView> old = description_;
      UIView::removeSubview(old, true);
      description_.reset();
    }
  } else if (!description_) {
    description_ = std::make_shared<UILabel>(UIPoint{}, UISize{getSize()->width, 20.0f}, info.description);
    description_->setWordWrap(true);
    description_->setCacheMode(kSmallTextCache);
    description_->setFont(2, 0.0f);
    description_->setTextColor(formStyle().secondaryTextColor);
    description_->setVerticalAlignment(2);
    description_->setTextAlignment(0);
    description_->setAutoresizingMask(7);
    UIView::addSubview(description_);
  } else if (description_->getText() != info.description) {
    description_->setText(info.description);
  }

  if (!info.help.text && !info.help.title) {
    if (helpButton_) {
      std::shared_ptr<UIView> old = helpButton_;
      UIView::removeSubview(old, true);
      helpButton_.reset();
    }
  } else {
    help_ = info.help;
    setToolTipProvider([this](UIHelpItem* items, uint32_t count) -> uint32_t {
      if (count < 1) return 0;
      // Reads the stored help when asked, so a later setRowInfo() with other help needs no change
      // to an existing button.
      items[0] = help_;
      return 1;
    });
    if (makeHelpButton && !helpButton_) {
      helpButton_ = std::make_shared<UIButton>(iconGlyph(ICON_DialogError), UIPoint{}, UISize{30.0f, 30.0f}, 0);
      helpButton_->setTitleFont(10, 0.0f, UBS_All);
      helpButton_->setTitleColor({128 / 255.0f, 130 / 255.0f, 133 / 255.0f, 1.0f}, UBS_All);
      helpButton_->setTitleColor({162 / 255.0f, 186 / 255.0f, 210 / 255.0f, 1.0f}, UBS_Highlighted);
      helpButton_->setTitleColor({0.0f, 59 / 255.0f, 106 / 255.0f, 1.0f}, UBS_Pressed);
      helpButton_->setBackgroundColor({0.0f, 0.0f, 0.0f, 0.0f}, UBS_All);
      helpButton_->setTitleAlignment(2);
      helpButton_->setTitleVerticalAlignment(2);
      // The button is a subview of the row, so capturing this is enough. shared_from_this()
      // requires the row to be owned by a shared pointer.
      helpButton_->onClick = [this](UIButton*, const UIEvent&) {
        std::shared_ptr<UIView> self = shared_from_this();
        if (IUIViewManager* manager = UIViewManager::instance()) manager->showHelpOverlay(self);
      };
      UIView::addSubview(helpButton_);
      // The button is 30 wide while the layout reserves 18 for it, so it can overlap its
      // neighbours and goes behind them.
      helpButton_->sendToBack();
    }
  }
  setNeedsLayout(true);
}

void Row::layoutSubviews(const UILayoutChange&) { layout(false); }

void Row::getContentBounds(UIRect* out) const {
  const UISize size = const_cast<Row*>(this)->layout(true);
  *out = {0.0f, 0.0f, size.width, size.height};
}

// Places the visible items from first up to end and returns the height of the tallest. extra is
// the line's unused width, which the flexible items share equally; it is negative when one item is
// wider than the line.
float Row::placeLine(UIPoint origin, uint32_t first, uint32_t end, uint32_t, float extra, float available) {
  const auto alignmentOf = [this](const Item& item) { return item.alignment ? item.alignment : defaultAlignment_; };
  // An item can use spare width if it asked for something other than its natural width or has an
  // alignment, its own or the row's.
  const auto flexible = [&](const Item& item) { return item.width != item.naturalWidth || alignmentOf(item) != 0; };
  uint32_t n = 0;
  for (uint32_t i = first; i < end; ++i) {
    if (items_[i].view->isVisibleInHierarchy(false) && flexible(items_[i])) ++n;
  }
  const float share = n > 0 ? extra / static_cast<float>(n) : 0.0f;
  float x = origin.x;
  float tallest = 0.0f;
  for (uint32_t i = first; i < end; ++i) {
    const Item& item = items_[i];
    if (!item.view->isVisibleInHierarchy(false)) continue;
    const float iw = item.width, nw = item.naturalWidth, ih = item.height;
    float w;
    float pad = 0.0f;
    // Nothing to share: the item gets what it asked for, cut to the line if it is too wide.
    if (!(share > 0.0f)) {
      w = std::min(iw, available);
    } else if (nw > iw + share) {
      w = iw + share;
    } else {
      // The natural width is reached and the rest of the share becomes free space. Asked 100,
      // natural 110 and share 30 leave 20: alignment 2 puts 10 on each side, and alignment 3 puts
      // all 20 in front.
      w = nw;
      if (flexible(item)) {
        if (alignmentOf(item) == 2) {
          pad = (share - (nw - iw)) * 0.5f;
          x += pad;
        } else if (alignmentOf(item) == 3) {
          x += share - (nw - iw);
        }
      }
    }
    item.view->setSize({w, ih});
    item.view->setPosition({x, origin.y + (maxHeight_ - ih) * 0.5f});
    x += pad + w + spacing_;
    tallest = std::max(tallest, ih);
  }
  return tallest;
}

UISize Row::layout(bool measureOnly) {
  const float W = getSize()->width;
  const float L = insets_[0], T = insets_[1], R = insets_[2], B = insets_[3];
  const float s = spacing_;
  const float A = W - (L + R);
  const float g = helpButton_ ? kHelpWidth : 0.0f;
  float x = L, y = T, F = A;
  UISize labelSize;
  float labelOffset = 0.0f;
  bool above = false;
  if (label_) {
    const float c = std::trunc(A * labelFraction_);
    // The label goes above when its stored column no longer fits or the items lack room beside it.
    // With A = 400, fraction 0.3, s = 10 and g = 18, 252 remain: items totalling 240 stay beside
    // the label, 260 push it up.
    if (labelColumnWidth_ > c + s + g || A - (c + s + g) < totalWidth_) {
      labelSize = measure(*label_, A - g);
      above = true;
      y += labelSize.height + s;
    } else {
      const UISize measured = measure(*label_, c - g);
      // At least as tall as the items, so that vertical alignment works against the row's height.
      labelSize = {measured.width, std::max(measured.height, maxHeight_)};
      // Moves the label to the right end of its column: c = 120, text 60 and g = 18 give 42, so it
      // runs from 60 to 120.
      if (labelAlignment_ != 0) labelOffset = c - labelSize.width - g;
      x += c + s;
      F = A - (c + s);
    }
  } else if (helpButton_) {
    x += g + s;
    F = A - (g + s);
  }
  const float lh = labelSize.height;
  bool anyVisible = false;
  for (const Item& item : items_) anyVisible = anyVisible || item.view->isVisibleInHierarchy(false);
  const uint32_t count = static_cast<uint32_t>(items_.size());
  if (items_.empty()) {
    y += lh;
  } else if (totalWidth_ <= F) {
    float line = maxHeight_;
    if (!measureOnly && anyVisible) line = placeLine({x, y}, 0, count, count, F - totalWidth_, F);
    y += std::max(line, lh);
  } else {
    // Fills lines greedily. With F = 200 and s = 10, three items of 90 put two on the first line
    // (190) and the third on the next. An item wider than F gets a line to itself.
    const float top = y;
    uint32_t first = 0;
    float width = items_[0].width;
    float tallest = items_[0].height;
    for (uint32_t i = 1; i < count; ++i) {
      const Item& item = items_[i];
      if (width + s + item.width <= F) {
        width += s + item.width;
        tallest = std::max(tallest, item.height);
        continue;
      }
      if (!measureOnly) placeLine({x, y}, first, i, i - first, F - width, F);
      y += tallest + s;
      first = i;
      width = item.width;
      tallest = item.height;
    }
    if (!measureOnly) placeLine({x, y}, first, count, count - first, F - width, F);
    y += tallest;
    // A label taller than all the lines together sets the height.
    if (y - top < lh) y = top + lh;
  }
  if (!measureOnly) {
    if (label_) {
      label_->setSize(labelSize);
      label_->setVerticalAlignment(above ? 0 : labelAlignment_);
      label_->setPosition({g + labelOffset, above ? 0.75f * s : 0.0f});
    }
    if (helpButton_) {
      float hy;
      if (above) {
        hy = 0.75f * s - 4.0f;
      } else {
        hy = lh > maxHeight_ ? -5.0f : maxHeight_ * 0.5f - 15.0f;
      }
      helpButton_->setPosition({g + labelOffset - 26.0f, hy});
    }
  }
  if (description_) {
    // The gap is half the spacing but at least 3: spacing 4 gives 3, spacing 10 gives 5.
    y += std::max(3.0f, std::trunc(s * 0.5f));
    const UISize measured = measure(*description_, A - 40.0f);
    if (!measureOnly) {
      description_->setSize({A - 40.0f, measured.height});
      description_->setPosition({L + 20.0f, y});
    }
    y += measured.height;
  }
  y += B;
  // A row with no visible item, or no items, reports zero height even if it has a label or
  // description.
  const float height = (anyVisible && isVisibleInHierarchy(false)) ? y : 0.0f;
  return {W, height};
}
