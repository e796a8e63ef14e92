#pragma once

#include <cstdint>
#include <memory>

#include "app/video/camera_key.h"
#include "foundation/utils/callback.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"

class UILabel;
class UIMaskedImageView;

namespace app {

// One camera's hits of a forensic search over the search span: 64 bins drawn as bars that grow
// on springs, with the camera's snapshot, name and hit count. Pressing and dragging over the bars
// selects bins; the release reports their span and the camera. Main thread only; made with
// std::make_shared by the result panel.
class ForensicSearchResultHistogram : public UIView {
 public:
  static constexpr uint32_t BIN_COUNT = 64;
  static constexpr uint32_t NONE = 0xFFFFFFFFu;
  static constexpr float HEIGHT = 50.0f;
  static constexpr UIColor DARK_GREY{0.184f, 0.192f, 0.204f, 1.0f};
  static constexpr UIColor PANEL_GREY{0.227f, 0.239f, 0.255f, 1.0f};

  struct Bin {
    float target = 0;
    float value = 0;
    float stiffness = 0.01f;
    float damping = 0.2f;
    float velocity = 0;
    float lastDistance = 0;
  };

  ForensicSearchResultHistogram(const UIPoint& origin, const UISize& size);
  ~ForensicSearchResultHistogram() override;

  void layoutSubviews(const UILayoutChange& change) override;
  void onDraw(UIDrawContext* ctx) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;

  // The span it covers; binTicks follows it.
  void setSpan(uint64_t start, uint64_t end);
  // Counts a hit: its bins (none outside the span) and the count label.
  void addResult(uint64_t start, uint64_t end);
  // Zeroes bins, counter and selection, with the softer springs of a re-run.
  void reset();
  void updateStripe();
  // The bin under a point of the view, NONE outside the 64 columns.
  uint32_t binAt(float x) const;

  utils::Callback<void(uint64_t start, uint64_t end)> onBinsSelected;
  utils::Callback<void(const CameraKey& camera)> onTapped;

  CameraKey camera;
  uint64_t spanStart = 0;
  uint64_t spanEnd = 0;
  Bin bins[BIN_COUNT];
  uint32_t maxCount = 0;
  uint64_t binTicks = 1;
  uint32_t resultCount = 0;
  std::shared_ptr<UIView> stripe;
  std::shared_ptr<UIMaskedImageView> thumbnail;
  std::shared_ptr<UILabel> titleLabel;
  std::shared_ptr<UILabel> countLabel;
  std::shared_ptr<UILabel> eventsLabel;
  uint32_t selFirst = NONE;
  uint32_t selLast = NONE;
  UIRect barArea;
  bool pressed = false;
  bool hovered = false;
  bool current = false;

 private:
  bool localPoint(const UIInputEvent* form, UIPoint* out) const;
  uint32_t counts_[BIN_COUNT] = {};
};

}  // namespace app
