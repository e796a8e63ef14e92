#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/ui_size.h"

class UIDrawContext;

// A bitmap render target that holds a view's cached drawing; the last reference gives the
// target back to the draw context that made it. Main thread only.
class UISurfaceCache : public std::enable_shared_from_this<UISurfaceCache> {
 public:
  // For the draw context's createSurfaceCache.
  static std::shared_ptr<UISurfaceCache> create(UIDrawContext* owner, UINativeRenderTarget* renderTarget,
                                                const UISize& size);

  UISurfaceCache() = default;
  ~UISurfaceCache();
  UISurfaceCache(const UISurfaceCache&) = delete;
  UISurfaceCache& operator=(const UISurfaceCache&) = delete;

  const UISize& getSize() const { return size_; }
  void getPixelSize(uint32_t* width, uint32_t* height) const;
  UINativeRenderTarget* getRenderTarget() const { return renderTarget_; }
  UIDrawContext* getOwner() const { return owner_; }

 private:
  UISize size_;
  UINativeRenderTarget* renderTarget_ = nullptr;
  UIDrawContext* owner_ = nullptr;
};
