/*
 * Builds the views of a device row and turns its gestures into calls on the controller. The
 * constructor stacks the views back to front and attaches the recognizers; afterwards the
 * controller fills and switches the parts through the getters and the small preview methods. An
 * event passes the row's current index, read when it fires, because a pooled cell shows different
 * rows over time. Selection and editing changes arrive as overrides that repaint the strip and
 * fade the status icon.
 */
#include "app/devicetree/device_tree_cell.h"

#include "app/devicetree/device_cell_info_panel.h"
#include "app/devicetree/device_tree_controller.h"
#include "app/devicetree/tree_cell_style.h"
#include "ui/core/gesture/ui_drag_gesture_recognizer.h"
#include "ui/core/gesture/ui_tap_gesture_recognizer.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/status_button.h"

using treecell::palette;

// The frames below are laid out for a 200 by 50 cell; the autoresizing masks adapt them once the
// table gives the cell its real size.
DeviceTreeCell::DeviceTreeCell(OwnerLink ownerLink)
    : UITableViewCell({0.0f, 0.0f}, {200.0f, 50.0f}, UIRect{}), owner_(std::move(ownerLink)) {
  constexpr float w = 200.0f;
  constexpr float h = 50.0f;
  selectedColor_ = palette(21);
  setSelectedBackgroundColor(selectedColor_);
  setIndentationColor(palette(5));

  placeholder_ = std::make_shared<UILabel>(UIPoint{2.0f, 40.0f}, UISize{w - 4.0f, 115.0f},
                                           iconGlyph(static_cast<EIcon>(kPlaceholderGlyph)));
  placeholder_->setAutoresizingMask(treecell::kLeftRightTop);
  placeholder_->setFont(7, 0.0f);
  placeholder_->setTextColor(palette(7));
  placeholder_->setTextAlignment(2);
  placeholder_->setVerticalAlignment(2);
  addSubview(placeholder_);

  // Added after the placeholder and over the same area, so a picture covers the glyph.
  preview_ = std::make_shared<UIImageView>(UIPoint{2.0f, 40.0f}, UISize{w - 4.0f, 134.0f});
  preview_->setAutoresizingMask(treecell::kLeftRightTop);
  preview_->setClipsToBounds(true);
  preview_->setContentMode(UIImageView::CM_AspectFill);
  addSubview(preview_);

  statusButton_ = std::make_shared<UIStatusButton>(UIPoint{0.0f, 40.0f}, UISize{w, 115.0f});
  statusButton_->setAutoresizingMask(treecell::kLeftRightTop);
  statusButton_->setBackgroundColor(UIColor{1.0f, 1.0f, 1.0f, 1.0f});
  addSubview(statusButton_);

  // Starts at 30 in the 50-point layout and is tied to the bottom edge, so it moves down as the
  // row opens.
  strip_ = std::make_shared<UIView>(UIPoint{0.0f, h - 20.0f}, UISize{w, 20.0f});
  strip_->setAutoresizingMask(treecell::kLeftRightBottom);
  addSubview(strip_);
  statusLine_ = std::make_shared<UILabel>(UIPoint{10.0f, 0.0f}, UISize{w - 10.0f, 20.0f}, u"");
  statusLine_->setAutoresizingMask(treecell::kAll);
  statusLine_->setFont(2, 0.0f);
  statusLine_->setTextColor(palette(35));
  statusLine_->setVerticalAlignment(2);
  strip_->addSubview(statusLine_);

  header_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{w, 40.0f});
  header_->setAutoresizingMask(treecell::kLeftRightTop);
  addSubview(header_);
  // A child of the cell, not of the header, and added after it, so it lies on top and has its own
  // tap recognizer. In the 200-point layout it spans 153 to 193, which leaves a margin of 7.
  statusIcon_ = std::make_shared<DeviceCellInfoPanel>(UIPoint{w - 47.0f, 0.0f}, UISize{40.0f, 40.0f});
  statusIcon_->setAutoresizingMask(treecell::kRightTop);
  addSubview(statusIcon_);
  nameLabel_ = std::make_shared<UILabel>(UIPoint{10.0f, 0.0f}, UISize{kNameWidth, 40.0f}, u"");
  nameLabel_->setAutoresizingMask(treecell::kLeftTop);
  treecell::styleNameLabel(nameLabel_.get(), 0, 0);
  nameLabel_->setScrollingEnabled(true);
  header_->addSubview(nameLabel_);
  getContentView()->setClipsToBounds(true);

  // Each forwarded event keeps the cell alive: the owner may reload or recycle it.
  tap_ = std::make_shared<UITapGestureRecognizer>(
      [this](UIEventRecognizer*, const UIInputEvent*) {
        auto keep = shared_from_this();
        if (DeviceTreeController* o = owner()) o->onDeviceTapped(getCurrentIndex());
      },
      1);
  getContentView()->addGestureRecognizer(tap_);
  drag_ = std::make_shared<UIDragGestureRecognizer>([this](UIEventRecognizer* recognizer, const UIInputEvent* form) {
    // No drag starts while the row is being edited; the taps are still forwarded then.
    if (isEditing()) return;
    auto keep = shared_from_this();
    if (DeviceTreeController* o = owner()) o->beginDeviceDrag(recognizer, getCurrentIndex(), form);
  });
  drag_->setDirections(UIDragGestureRecognizer::DD_Right);
  getContentView()->addGestureRecognizer(drag_);
  iconTap_ = std::make_shared<UITapGestureRecognizer>(
      [this](UIEventRecognizer*, const UIInputEvent*) {
        auto keep = shared_from_this();
        if (DeviceTreeController* o = owner()) o->toggleInfoPanel(getCurrentIndex());
      },
      1);
  statusIcon_->addGestureRecognizer(iconTap_);
  statusButton_->action = [this](UIStatusButton*) {
    auto keep = shared_from_this();
    if (DeviceTreeController* o = owner()) o->didPressAccessoryButton(getCurrentIndex());
  };
}

DeviceTreeCell::~DeviceTreeCell() = default;

// Locking fails once the controller has reset its link, and the event is then dropped. The raw
// pointer is good for the current call only, so don't store it.
DeviceTreeController* DeviceTreeCell::owner() const {
  std::shared_ptr<DeviceTreeController*> link = owner_.lock();
  return link ? *link : nullptr;
}

void DeviceTreeCell::setCellBackgroundColor(const UIColor& color) {
  UITableViewCell::setCellBackgroundColor(color);
  // A highlighted or selected row keeps the strip colour set by onSelectionStateChanged; the row's
  // own colour must not paint over it.
  if (getSelectionState() != SS_Normal) return;
  UIColor strip = color;
  strip.a *= kStripAlpha;
  strip_->setBackgroundColor(strip);
}

void DeviceTreeCell::onSelectionStateChanged() {
  UIColor color{};
  if (getSelectionState() == SS_Highlighted) color = kHighlightedColor;
  if (getSelectionState() == SS_Selected) color = selectedColor_;
  color.a *= kStripAlpha;
  strip_->setBackgroundColor(color);
}

// Editing hides the icon without touching infoPanelAlpha_, so leaving the edit mode brings back
// the last remembered alpha.
void DeviceTreeCell::onEditingChanged() { statusIcon_->setAlpha(isEditing() ? 0.0f : infoPanelAlpha_); }

// Leaves the image view's own hidden flag alone: after hidePreview the caller has to unhide the
// view before the picture can be seen.
void DeviceTreeCell::setPreviewImage(const std::shared_ptr<UIBitmap>& image) {
  preview_->setBitmap(image);
  placeholder_->setHidden(true);
}

void DeviceTreeCell::clearPreview() {
  preview_->clearImage();
  placeholder_->setHidden(false);
}

void DeviceTreeCell::hidePreview() {
  statusLine_->setHidden(true);
  statusButton_->setHidden(true);
  preview_->setHidden(true);
  placeholder_->setHidden(true);
}

// With remember false the alpha is temporary: the next editing change replaces it with 0 or the
// remembered value.
void DeviceTreeCell::setInfoPanelAlpha(float alpha, bool remember) {
  statusIcon_->setAlpha(alpha);
  if (remember) infoPanelAlpha_ = alpha;
}

void DeviceTreeCell::startNameScrolling() { nameLabel_->startScrolling(); }
