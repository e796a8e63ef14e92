/*
 * Draws one site as a hexagonal tile and turns pointer input on it into actions for a listener.
 * Setting the site leads to refresh, which fills the labels, picks the picture and hands a colour
 * to setTileColor; the colour kept there is the base from which hover and edit mode derive theirs.
 * The pointer handlers share the last pointer position, which the tilt reads when its toggle
 * fires, and a press followed by a release inside the hexagon is reported through the callback. A
 * tile can be given another site later, so refresh also undoes the picture, offset and hidden
 * labels of the previous one.
 */
#include "app/siteselection/site_selection_site_view.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "foundation/io/archive_types.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/spooky_hash.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/label.h"
#include "video/lobby/lobby_info.h"
#include "video/view/point_in_polygon.h"

namespace app {

namespace {

constexpr uint32_t kAlignCentre = 2;
constexpr float kMaxTiltDegrees = 8.0f;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// Overshoots by about 10 % before it settles.
float easeOutBack(float t, UIEasing::EEasingStatus) {
  // Starts at 0 for t = 0, since u = -1 gives 1 * (-2.70158 + 1.70158) + 1, ends at exactly 1 for
  // t = 1, and peaks at about 1.1 near t = 0.58.
  const float u = t - 1.0f;
  return u * u * (2.70158f * u + 1.70158f) + 1.0f;
}

UIView::ToolTipProvider helpText(uint32_t id) {
  return [id](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].text = text(id);
    return 1;
  };
}

std::shared_ptr<UILabel> makeLabel(UIPoint origin, UISize size, uint8_t mask, uint32_t fontClass) {
  auto label = std::make_shared<UILabel>(origin, size, u"");
  label->setAutoresizingMask(mask);
  label->setFont(fontClass, 0.0f);
  label->setCacheMode(SiteSelectionSiteView::kCacheMode);
  return label;
}

UIColor withHueShift(const UIColor& color, float shift) {
  UIHSV hsv;
  UIColor::toHSV(&hsv, color);
  // Hue runs from 0 to 1 and wraps: 0.98 shifted by 0.05 becomes 0.03. Alpha is taken from the
  // source colour afterwards, so a see-through tile stays as see-through.
  hsv.h = std::fmod(hsv.h + shift, 1.0f);
  UIColor shifted = UIColor::fromHSV(hsv);
  shifted.a = color.a;
  return shifted;
}

bool isCloudSite(const lby::LobbyInfo& site) {
  return site.type == lby::LOBBY_TYPE_CLOUD || site.type == lby::LOBBY_TYPE_CLOUD_ACCOUNT;
}

}  // namespace

SiteSelectionSiteView::SiteSelectionSiteView(UIPoint origin, UISize size)
    : UIMaskedImageView(origin, size), tilt_(0.4f, easeOutBack) {
  const float w = size.width;
  const float h = size.height;
  setBackgroundColor(UIColor{1.0f, 1.0f, 1.0f, 1.0f});
  setContentMode(CM_AspectFill);
  setClipsToBounds(true);

  offline_ = makeLabel({13.0f, h - 20.0f}, {w - 26.0f, 20.0f}, 39, 2);
  offline_->setText(text(399));
  offline_->setTextAlignment(kAlignCentre);
  offline_->setVerticalAlignment(kAlignCentre);
  // This label has a background of its own, so its text colour is settled here and setTileColor
  // leaves it alone.
  offline_->setTextColor(UIContrast::readableOn(paletteColor(23), paletteColor(37)));
  offline_->setBackgroundColor(paletteColor(23));
  offline_->setHidden(true);
  addSubview(offline_);

  offlineIcon_ = makeLabel({18.0f, h - 24.0f}, {28.0f, 28.0f}, 4, 8);
  offlineIcon_->setText(iconGlyph(static_cast<EIcon>(44)));
  offlineIcon_->setTextAlignment(kAlignCentre);
  offlineIcon_->setVerticalAlignment(kAlignCentre);
  offlineIcon_->setTextColor(paletteColor(37));
  offlineIcon_->setHidden(true);
  addSubview(offlineIcon_);

  name_ = makeLabel({15.0f, 50.0f}, {w - 30.0f, h - 100.0f}, 15, 0);
  name_->setTextColor(UIColor{0.0f, 0.0f, 0.0f, 0.5f});
  name_->setTextAlignment(kAlignCentre);
  name_->setVerticalAlignment(kAlignCentre);
  name_->setWordWrap(true);
  addSubview(name_);

  deviceGlyph_ = makeLabel({w / 2.0f - 30.0f, h - 50.0f}, {30.0f, 40.0f}, 43, 8);
  deviceGlyph_->setText(iconGlyph(static_cast<EIcon>(58)));
  deviceGlyph_->setTextColor(paletteColor(36));
  addSubview(deviceGlyph_);

  deviceCount_ = makeLabel({w / 2.0f, h - 50.0f}, {80.0f, 40.0f}, 43, 1);
  deviceCount_->setTextColor(paletteColor(36));
  addSubview(deviceCount_);

  overlay_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, size);
  overlay_->setAutoresizingMask(15);
  overlay_->setHidden(true);
  overlay_->setAlpha(0.0f);
  addSubview(overlay_);

  customize_ = std::make_shared<UIButton>(text(389), UIPoint{0.175f * w, h / 2.0f - 35.0f - 16.0f},
                                          UISize{0.65f * w, 32.0f}, 0u);
  customize_->setAutoresizingMask(63);
  UIStyle::styleButton(customize_.get(), 3, 1);
  customize_->setToolTipProvider(helpText(232));
  customize_->onClick = [this](UIButton*, const UIEvent& event) { report(&event, STA_Open); };
  overlay_->addSubview(customize_);

  delete_ = std::make_shared<UIButton>(iconGlyph(static_cast<EIcon>(18)), UIPoint{w / 2.0f - 25.0f, h / 2.0f + 5.0f},
                                       UISize{50.0f, 50.0f}, 1u);
  delete_->setAutoresizingMask(43);
  UIStyle::styleButton(delete_.get(), 2, 1);
  delete_->setTitleFont(7, 0.0f, UBS_All);
  delete_->setBackgroundColor(UIColor{0.0f, 0.0f, 0.0f, 1.0f}, UBS_All);
  delete_->setBackgroundColor(paletteColor(23), UBS_Highlighted);
  delete_->setBackgroundColor(paletteColor(23), UBS_Pressed);
  delete_->setToolTipProvider(helpText(233));
  delete_->onClick = [this](UIButton*, const UIEvent& event) { report(&event, STA_Delete); };
  overlay_->addSubview(delete_);

  // The hexagon leaves the corners of the rectangle bare, so the tile must not count as opaque.
  setDrawFlags(DRF_Opaque, false, DFM_Self);
  setCacheMode(kCacheMode);

  tilt_.onShown = [this] { tiltTowardPointer(); };
  tilt_.onHidden = [this] { resetTilt(); };

  // The hexagon for the first size; the children already have their frames for it, so the
  // change's old size is the size itself and the autoresizing moves nothing.
  UILayoutChange change;
  change.flags = UILayoutChange::LC_Size;
  change.oldSize = size;
  layoutSubviews(change);
}

SiteSelectionSiteView::~SiteSelectionSiteView() {
  // The animation callbacks capture this tile, so both the tilt's and the tile's own animations
  // must stop before it goes.
  UIAnimationManager* animations = UIAnimation::manager();
  animations->stopAnimationsOf(&tilt_);
  animations->stopAnimationsOf(this);
}

void SiteSelectionSiteView::layoutSubviews(const UILayoutChange& change) {
  UIMaskedImageView::layoutSubviews(change);
  const UISize& size = *getSize();
  if (size == hexagonSize_) return;
  hexagonSize_ = size;
  const float radius = size.width / 2.0f;
  const float cx = size.width / 2.0f;
  const float cy = size.height / 2.0f;
  for (int i = 0; i < 6; ++i) {
    // The radius is half the width and the first corner points up. At 200 by 200, corner 0 is
    // (100, 0) and corner 1, at -30 degrees, is about (186.6, 50).
    const double angle = (i * 60.0 - 90.0) * std::numbers::pi / 180.0;
    hexagon_[i] = UIPoint{cx + radius * static_cast<float>(std::cos(angle)),
                          cy + radius * static_cast<float>(std::sin(angle))};
  }
  setMaskPolygon(hexagon_, 6);
  setNeedsDisplay(true);
}

bool SiteSelectionSiteView::isInsideHexagon(const UIPoint& point) const {
  float corners[6][2];
  for (int i = 0; i < 6; ++i) {
    corners[i][0] = hexagon_[i].x;
    corners[i][1] = hexagon_[i].y;
  }
  const float p[2] = {point.x, point.y};
  return video::pointInPolygon(corners, 6, p, 0, 1);
}

bool SiteSelectionSiteView::onPointerDown(const UIInputEvent* form) {
  pressed_ = false;
  // isTouchInside must run first, since it fills pointer_, which the hexagon test then reads. A
  // point in the rectangle but outside the hexagon is not taken.
  if (isTouchInside(*form, &pointer_, 0) && isInsideHexagon(pointer_)) {
    pressed_ = true;
    if (!editing_) tilt_.show(0.0f, 0.0f);
  }
  return pressed_;
}

bool SiteSelectionSiteView::onPointerHover(const UIInputEvent* form) {
  const bool inside = isTouchInside(*form, &pointer_, 0) && isInsideHexagon(pointer_);
  // Hover counts as off in edit mode, and the highlight is updated only when the state flips.
  // Drags come here too, so leaving the hexagon while pressed also ends the hover.
  const bool hover = inside && !editing_;
  if (hover != hover_) {
    hover_ = hover;
    updateHighlight();
  }
  return false;
}

void SiteSelectionSiteView::onPointerUp(const UIInputEvent* form) {
  hover_ = false;
  if (pressed_) {
    if (isTouchInside(*form, &pointer_, 0) && isInsideHexagon(pointer_)) {
      const UIEvent event(*form);
      // Press and release must both be inside. The handler goes on using the tile after this call,
      // so the listener must not destroy it.
      report(&event, STA_Open);
    }
    if (!editing_) tilt_.hide(0.0f);
  }
  pressed_ = false;
  updateHighlight();
}

void SiteSelectionSiteView::onPointerCancel(const UIInputEvent*, uint32_t) {
  hover_ = false;
  if (pressed_) {
    pressed_ = false;
    tilt_.hide(0.1f);
  }
  updateHighlight();
}

void SiteSelectionSiteView::report(const UIEvent* event, SiteTileAction action) {
  if (tileAction) tileAction(this, event, action);
}

void SiteSelectionSiteView::tiltTowardPointer() {
  const UISize& size = *getSize();
  const float a = size.width > 0.0f ? pointer_.x / size.width : 0.5f;
  const float b = size.height > 0.0f ? pointer_.y / size.height : 0.5f;
  setAnchorPoint(UIVector3D{1.0f - a, 1.0f - b, 0.0f});
  constexpr float kMax = kMaxTiltDegrees * std::numbers::pi_v<float> / 180.0f;
  const float rx = (1.0f - 2.0f * b) * kMax;
  const float ry = (2.0f * a - 1.0f) * kMax;
  // Only the larger tilt is applied, a tie going to y. In a 200 by 200 tile a press at (150, 100)
  // gives a = 0.75 and b = 0.5, so rx is 0 and ry is half of 8 degrees.
  setRotation(std::fabs(rx) > std::fabs(ry) ? UIVector3D{rx, 0.0f, 0.0f} : UIVector3D{0.0f, ry, 0.0f});
}

void SiteSelectionSiteView::resetTilt() { setRotation(UIVector3D{0.0f, 0.0f, 0.0f}); }

void SiteSelectionSiteView::setLobbyInfo(const lby::LobbyInfo* site) {
  site_ = site;
  refresh();
}

UIColor SiteSelectionSiteView::siteColor(const lby::LobbyInfo& site) {
  const uint32_t n = UIStyle::tagColorCount();
  if (site.colorIndex == -1) {
    // Hashing the identifier gives a site the same colour each time. Colour 0 is skipped: with 7
    // tag colours the result runs from 1 to 6. There must be at least two, or the remainder would
    // divide by zero.
    const uint32_t h = utils::spookyHash32(site.siteId.bytes, sizeof(site.siteId.bytes), 0);
    return *UIStyle::tagColor(1 + h % (n - 1));
  }
  // The index comes from site files: any other negative value wraps instead of indexing outside.
  const int32_t count = static_cast<int32_t>(n);
  // C++ remainders keep the dividend's sign, hence the added count: with 7 colours, -2 becomes (-2
  // + 7) % 7 = 5 and 9 becomes 2.
  return *UIStyle::tagColor(static_cast<uint32_t>(((site.colorIndex % count) + count) % count));
}

UIColor SiteSelectionSiteView::darkened(const UIColor& color) {
  UIHSV hsv;
  UIColor::toHSV(&hsv, color);
  hsv.s = std::fmax(0.0f, hsv.s - 0.2f);
  hsv.v *= 0.5f;
  UIColor dark = UIColor::fromHSV(hsv);
  dark.a = color.a;
  return dark;
}

void SiteSelectionSiteView::refresh() {
  if (!site_) return;
  const lby::LobbyInfo& site = *site_;
  name_->setText(std::u16string(site.label));

  char count[16];
  // The largest 32-bit value has 10 digits, so 16 bytes hold it with its terminator; digits are
  // ASCII and widen one by one.
  std::snprintf(count, sizeof(count), "%u", static_cast<uint32_t>(site.deviceCount));
  deviceCount_->setText(std::u16string(count, count + std::char_traits<char>::length(count)));

  if (!site.thumbnail() || site.thumbnailSize() == 0 || site.thumbnailFormat == 0 ||
      site.thumbnailSize() > kMaxThumbnailBytes) {
    clearImage();
  } else {
    uint32_t format = 0;
    if (site.thumbnailFormat == io::fourCC("png_")) format = 1;
    if (site.thumbnailFormat == io::fourCC("jpeg")) format = 2;
    setContentMode(CM_AspectFill);
    // A reused tile must not keep the previous site's picture when this one does not decode.
    UIBitmapHolder bitmap;
    if (UIBitmap::loadFromMemory(bitmap, site.thumbnail(), site.thumbnailSize(), format)) {
      setImage(bitmap);
    } else {
      clearImage();
    }
  }

  bool blend = true;
  if (isCloudSite(site)) {
    // Cloud tiles show the logo even when a thumbnail was decoded above, so this step has to
    // follow that one.
    clearImage();
    setContentMode(CM_Centre);
    UIBitmapHolder logo;
    if (UIBitmap::loadNamed(logo, u"images/ovt-logo-small", 1)) setImage(logo);
    setImageOffset(UIPoint{0.0f, 60.0f});
    deviceGlyph_->setHidden(true);
    deviceCount_->setHidden(true);
    blend = false;
  } else {
    setImageOffset(UIPoint{0.0f, 0.0f});
    deviceGlyph_->setHidden(editing_);
    deviceCount_->setHidden(editing_);
  }

  const bool offline = site.status == 1;
  offline_->setHidden(!offline);
  offlineIcon_->setHidden(!offline);

  // Any status but 0 takes the site's own colour away, though only 1 shows the offline mark. This
  // comes last because setTileColor looks at the image chosen above.
  if (site.status != 0) {
    setTileColor(paletteColor(2), true);
  } else {
    setTileColor(siteColor(site), blend);
  }
}

void SiteSelectionSiteView::setTileColor(const UIColor& color, bool blendImage) {
  color_ = color;
  // The more see-through the colour, the stronger the picture: alpha 1 gives 0.5, alpha 0.6 gives
  // 0.7. Without a picture, or with blending off, both are fully opaque.
  float imageAlpha = 0.5f + (1.0f - color.a) / 2.0f;
  if (!UIBitmap::isValid(image()) || !blendImage) {
    imageAlpha = 1.0f;
    color_.a = 1.0f;
  }
  setBackgroundColor(editing_ ? darkened(color_) : color_);
  setImageAlpha(imageAlpha);
  UIHSV hsv;
  UIColor::toHSV(&hsv, color);
  hsv.v -= 0.15f;
  const UIColor labels = UIColor::fromHSV(hsv);
  // Each text keeps its own look where it stands out from the tile by 4.5:1, and is darkened (or
  // lightened) just enough where it does not. A see-through tile lies on the white grid.
  const float a = color_.a;
  // Blends with white by alpha: a red of 0.2 at alpha 0.5 gives 0.2 * 0.5 + 0.5 = 0.6. halfBlack
  // is then 0.3, the same as half-transparent black over that backdrop.
  const UIColor backdrop{color_.r * a + (1.0f - a), color_.g * a + (1.0f - a), color_.b * a + (1.0f - a), 1.0f};
  const UIColor halfBlack{backdrop.r * 0.5f, backdrop.g * 0.5f, backdrop.b * 0.5f, 1.0f};
  deviceGlyph_->setTextColor(UIContrast::readableOn(backdrop, labels));
  deviceCount_->setTextColor(UIContrast::readableOn(backdrop, labels));
  name_->setTextColor(UIContrast::readableOn(backdrop, halfBlack));
  offlineIcon_->setTextColor(UIContrast::readableOn(backdrop, paletteColor(37)));
  setNeedsDisplay(false);
}

void SiteSelectionSiteView::updateHighlight() {
  // Starting from color_ each time keeps repeated hovers from adding up their hue shifts. Edit
  // mode wins over hover.
  UIColor target = color_;
  if (editing_) {
    target = darkened(color_);
  } else if (hover_) {
    target = withHueShift(color_, 0.05f);
  }
  UIColor current;
  getEffectiveBackgroundColor(&current, false);
  if (current == target) return;
  setBackgroundColor(target);
  setNeedsDisplay(false);
}

void SiteSelectionSiteView::setEditing(bool editing) {
  // Set before the early return, since a reused tile may show another site while the mode stays
  // the same. Call this after setLobbyInfo, or the buttons follow the old site.
  const bool persistent = site_ && site_->isPersistent();
  customize_->setHidden(!persistent);
  delete_->setHidden(!persistent);
  if (editing == editing_) return;

  UIAnimation::animate(
      UIAnimation::manager(), 0.2f,
      [this, editing](UIAnimationController*) {
        if (editing) {
          overlay_->setAlpha(1.0f);
          overlay_->setHidden(false);
          setBackgroundColor(darkened(color_));
        } else {
          setBackgroundColor(color_);
          overlay_->setAlpha(0.0f);
        }
      },
      [this](uint32_t, UIAnimationController*) {
        // Hiding waits until the fade is over. It reads editing_ rather than the captured value,
        // so a late completion does not hide an overlay that has been switched on again.
        if (!editing_) overlay_->setHidden(true);
      },
      UIEasing::cubicInOut, UIAnimation::AO_Retarget | UIAnimation::AO_Controller, this);

  editing_ = editing;
  // Cloud tiles are left out because refresh keeps their device labels hidden; leaving edit mode
  // would otherwise show them.
  if (site_ && !isCloudSite(*site_)) {
    deviceGlyph_->setHidden(editing_);
    deviceCount_->setHidden(editing_);
  }
  setNeedsDisplay(false);
}

}  // namespace app
