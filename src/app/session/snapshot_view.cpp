/*
 * Builds a tile that shows a picture with a title and marks whether it is selected. The tile nests
 * image, title and overlay in one content view, and its setSelected only forwards to the overlay.
 * The overlay stores the flag with a matching colour and asks for a redraw, and onDraw then
 * chooses the look from the flag.
 */
#include "app/session/snapshot_view.h"

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/image_view.h"
#include "ui/label.h"

namespace app {
namespace {

constexpr int32_t kSelectedPalette = 21;
constexpr int32_t kUnselectedPalette = 19;
constexpr UIColor kVeil{200.0f / 255.0f, 200.0f / 255.0f, 200.0f / 255.0f, 127.0f / 255.0f};
constexpr uint8_t kChildrenOnly = 48;
constexpr uint32_t kOverlayCacheMode = 0x30001;

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

}  // namespace

// The colour must match the initial selected_ of 0 here, because setSelected(false) on a new
// overlay returns early and would not set it.
SnapshotOverlay::SnapshotOverlay(UIPoint origin, UISize size) : UIView(origin, size), color_(palette(kUnselectedPalette)) {
  setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_TopFixed);
  setUserInteraction(kChildrenOnly);
  setBackgroundColor(UIStyle::CLEAR);
  setCacheMode(kOverlayCacheMode);
}

SnapshotOverlay::~SnapshotOverlay() = default;

bool SnapshotOverlay::setSelected(bool selected) {
  const uint8_t value = selected ? 1 : 0;
  if (value == selected_) return false;
  selected_ = value;
  color_ = palette(selected ? kSelectedPalette : kUnselectedPalette);
  setNeedsDisplay(false);
  return true;
}

void SnapshotOverlay::onDraw(UIDrawContext* ctx) {
  const UISize& size = getCurrentSize();
  const UIRect bounds{0.0f, 0.0f, size.width, size.height};
  ctx->strokeRect(bounds, color_, 1.0f);
  if (selected_) {
    // A filled right triangle over half of a 40 by 40 square in the top left corner. The outline
    // above is drawn in both states.
    const UIPoint triangle[3] = {{0.0f, 0.0f}, {40.0f, 0.0f}, {0.0f, 40.0f}};
    ctx->drawPolygon(triangle, 3, UIStyle::CLEAR, color_, 0.0f);
  } else {
    ctx->fillRect(bounds, kVeil, 0.0f);
  }
}

SnapshotView::SnapshotView() : UIView(UIPoint{0.0f, 0.0f}, UISize{kSize, kSize}) {
  contentView_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{kSize, kContentHeight});
  contentView_->setBackgroundColor(palette(4));
  contentView_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_TopFixed);
  overlay_ = std::make_shared<SnapshotOverlay>(UIPoint{0.0f, 0.0f}, UISize{kSize, kContentHeight});
  // The title covers y 170 to 200 below the 160 high picture, which leaves 200 to 230 of the
  // content free for a derived tile's controls.
  titleLabel_ = std::make_shared<UILabel>(UIPoint{10.0f, 170.0f}, UISize{200.0f, 30.0f}, u"");
  imageView_ = std::make_shared<UIImageView>(UIPoint{0.0f, 0.0f}, UISize{kSize, 160.0f});
  imageView_->setContentMode(2);
  imageView_->setClipsToBounds(true);
  imageView_->setAutoresizingMask(15);
  contentView_->addSubview(imageView_);
  contentView_->addSubview(titleLabel_);
  // Added last so that the frame lies over picture and title.
  contentView_->addSubview(overlay_);
  addSubview(contentView_);
}

SnapshotView::~SnapshotView() = default;

void SnapshotView::setSelected(bool selected) { overlay_->setSelected(selected); }

}  // namespace app
