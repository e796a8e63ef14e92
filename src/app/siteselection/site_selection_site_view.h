#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/masked_image_view.h"
#include "ui/utils/ui_delayed_toggle.h"

class UIButton;
class UILabel;
struct UIEvent;

namespace lby {
class LobbyInfo;
}

namespace app {

enum SiteTileAction : uint32_t { STA_Open = 0, STA_Delete = 1 };

// One site of the grid: a hexagon in the site's colour with its thumbnail (the portal's logo for
// cloud sites), its label, its device count and an "Offline" mark. A hover shifts the colour, a
// press tilts the tile toward the pressed point, a release inside the hexagon reports STA_Open.
// In edit mode it darkens and shows Customize and delete buttons (never for cloud sites). Main
// thread only; made with std::make_shared.
class SiteSelectionSiteView : public UIMaskedImageView {
 public:
  // Thumbnails above this size are not decoded: they come from site files and the portal.
  static constexpr uint32_t kMaxThumbnailBytes = 4u << 20;
  static constexpr uint32_t kCacheMode = 0x40000;

  SiteSelectionSiteView(UIPoint origin, UISize size);
  ~SiteSelectionSiteView() override;

  void layoutSubviews(const UILayoutChange& change) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  void onPointerDrag(const UIInputEvent* form) override { onPointerHover(form); }

  // The site is not owned; it stays valid while the tile shows it.
  void setLobbyInfo(const lby::LobbyInfo* site);
  void refresh();
  void setEditing(bool editing);
  void setTileColor(const UIColor& color, bool blendImage);

  // The colour a site is drawn in before the offline rule: its chosen tag colour, or one of tag
  // colours 1 to 6 picked by its identifier when none was chosen.
  static UIColor siteColor(const lby::LobbyInfo& site);
  // Saturation lowered by 0.2 and value halved; alpha kept.
  static UIColor darkened(const UIColor& color);

  bool isEditing() const { return editing_; }
  bool isHovered() const { return hover_; }
  bool isPressed() const { return pressed_; }
  const UIColor& tileColor() const { return color_; }
  const UIPoint* hexagon() const { return hexagon_; }
  bool isInsideHexagon(const UIPoint& point) const;

  UILabel* nameLabel() const { return name_.get(); }
  UILabel* deviceGlyphLabel() const { return deviceGlyph_.get(); }
  UILabel* deviceCountLabel() const { return deviceCount_.get(); }
  UILabel* offlineLabel() const { return offline_.get(); }
  UILabel* offlineIconLabel() const { return offlineIcon_.get(); }
  UIView* editOverlay() const { return overlay_.get(); }
  UIButton* customizeButton() const { return customize_.get(); }
  UIButton* deleteButton() const { return delete_.get(); }

  utils::Callback<void(SiteSelectionSiteView*, const UIEvent*, SiteTileAction)> tileAction;

 private:
  void updateHighlight();
  void tiltTowardPointer();
  void resetTilt();
  void report(const UIEvent* event, SiteTileAction action);

  const lby::LobbyInfo* site_ = nullptr;
  std::shared_ptr<UILabel> offline_;
  std::shared_ptr<UILabel> offlineIcon_;
  std::shared_ptr<UILabel> name_;
  std::shared_ptr<UILabel> deviceGlyph_;
  std::shared_ptr<UILabel> deviceCount_;
  std::shared_ptr<UIView> overlay_;
  std::shared_ptr<UIButton> customize_;
  std::shared_ptr<UIButton> delete_;
  UIColor color_;
  bool pressed_ = false;
  bool hover_ = false;
  bool editing_ = false;
  UIPoint pointer_;
  UIPoint hexagon_[6];
  UISize hexagonSize_;
  UIDelayedToggle tilt_;
};

}  // namespace app
