#pragma once

#include "ui/core/view/ui_view.h"

namespace app {

// The thin strip above the playback bar's replay control: a dark grey gradient from transparent
// at the top to half opaque at the bottom over a one-pixel line, drawn through a surface cache.
// Main thread only; made with std::make_shared by the playback bar.
class UIShadowView : public UIView {
 public:
  static constexpr uint32_t kCacheMode = 0x30001;

  UIShadowView(const UIPoint& origin, const UISize& size);
  ~UIShadowView() override;

  void onDraw(UIDrawContext* ctx) override;
};

}  // namespace app
