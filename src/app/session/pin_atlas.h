#pragma once

#include <memory>

#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/ui_size.h"

class UIDrawContext;

namespace app {

// The camera pin atlas: one row of eight square cells in a bitmap target of the draw context
// that made it, given back to that context with the last reference. Main thread only.
class PinAtlas {
 public:
  static constexpr uint32_t kCellCount = 8;

  PinAtlas(UIDrawContext* context, UINativeRenderTarget* target, float cell);
  ~PinAtlas();
  PinAtlas(const PinAtlas&) = delete;
  PinAtlas& operator=(const PinAtlas&) = delete;

  UIDrawContext* context() const { return context_; }
  UINativeRenderTarget* target() const { return target_; }
  // The side of a cell, and the atlas height, in DIPs.
  float cell() const { return cell_; }

 private:
  UIDrawContext* context_;
  UINativeRenderTarget* target_;
  float cell_;
};

using PinAtlasRef = std::shared_ptr<PinAtlas>;

}  // namespace app
